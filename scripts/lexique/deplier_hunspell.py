#!/usr/bin/env python3
"""Déplie un dictionnaire Hunspell (FLAG long) en ses formes fléchies.

Seuls les mots ordinaires sont gardés : les entrées écrites avec une
capitale (noms propres, prénoms, patronymes, sigles), celles qui portent un
chiffre, les mots interdits et les radicaux qui n'existent qu'avec un
suffixe sont écartés. Les préfixes (élisions, préfixes d'unités) ne sont
pas appliqués : la clé de comparaison coupe les élisions, et les unités
ne sont pas des mots de la conversation.

Usage : deplier_hunspell.py fr.aff fr.dic > formes.txt (une forme par
ligne, triées, sans doublon).
"""
import re
import sys


def drapeaux(texte):
    return [texte[i:i + 2] for i in range(0, len(texte), 2)]


def lire_aff(chemin):
    suffixes = {}
    sans_seul = forbidden = None
    with open(chemin, encoding="utf-8") as f:
        lignes = f.read().splitlines()
    i = 0
    while i < len(lignes):
        champs = lignes[i].split()
        i += 1
        if not champs:
            continue
        if champs[0] == "FLAG" and champs[1] != "long":
            sys.exit("seuls les drapeaux longs sont lus")
        if champs[0] == "NEEDAFFIX":
            sans_seul = champs[1]
        elif champs[0] == "FORBIDDENWORD":
            forbidden = champs[1]
        elif champs[0] == "SFX" and len(champs) == 4:
            drapeau, nombre = champs[1], int(champs[3])
            regles = suffixes.setdefault(drapeau, [])
            for _ in range(nombre):
                r = lignes[i].split()
                i += 1
                retire = "" if r[2] == "0" else r[2]
                ajout, _, suite = r[3].partition("/")
                ajout = "" if ajout == "0" else ajout
                condition = re.compile("(?:" + (r[4] if len(r) > 4 else ".") + ")$")
                regles.append((retire, ajout, condition, drapeaux(suite)))
    return suffixes, sans_seul, forbidden


def main():
    suffixes, sans_seul, interdit = lire_aff(sys.argv[1])
    formes = set()
    with open(sys.argv[2], encoding="utf-8") as f:
        next(f)  # nombre d'entrées
        for ligne in f:
            tete = ligne.split()
            if not tete:
                continue
            mot, _, fl = tete[0].partition("/")
            if not mot or mot[0].isupper() or any(c.isdigit() for c in mot):
                continue
            fl = drapeaux(fl)
            if interdit in fl:
                continue
            if sans_seul not in fl:
                formes.add(mot)
            a_deplier = [(mot, fl, 0)]
            while a_deplier:
                base, fls, profondeur = a_deplier.pop()
                for d in fls:
                    for retire, ajout, condition, suite in suffixes.get(d, ()):
                        if not condition.search(base) or (retire and not base.endswith(retire)):
                            continue
                        forme = base[: len(base) - len(retire)] + ajout
                        if sans_seul not in suite:
                            formes.add(forme)
                        # Suffixe à deux étages : le suffixe porte lui-même des suffixes.
                        if profondeur == 0 and any(s in suffixes for s in suite):
                            a_deplier.append((forme, [s for s in suite if s in suffixes], 1))
    for forme in sorted(formes):
        print(forme)


main()
