#!/usr/bin/env bash
# Refait le dossier d'essai des fenêtres : trois petits documents français,
# un Word écrit par pandoc, un PDF converti par LibreOffice et un
# Markdown normalisé par pandoc. Les noms à protéger : Geneviève Lefèvre,
# Karim Benali (aussi « Monsieur Benali », seul) et Bâtiments Morel ; un
# site, www.cadastre-des-tilleuls.fr, à garder ou remplacer, et la morelle
# noire du jardin, où la vérification des copies voit « Morel ».
set -euo pipefail
ici="$(cd "$(dirname "$0")" && pwd)"
sortie="$ici/dossier"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
rm -rf "$sortie"
mkdir -p "$sortie"

cat > "$travail/courrier.md" <<'TEXTE'
# Courrier du notaire

Madame Geneviève Lefèvre a reçu ce matin la copie de l'acte de vente de la maison de la rue des Tilleuls.
Elle souhaite que le dossier soit relu avant la signature, prévue au début du mois prochain.

Nous avons demandé au cabinet de vérifier les servitudes et le plan cadastral, consultable sur www.cadastre-des-tilleuls.fr. La banque attend encore
une pièce justificative pour débloquer les fonds, et le vendeur a promis de la fournir avant la fin de la semaine.

Merci de nous répondre dès que possible, afin que nous puissions fixer la date du rendez-vous.
Geneviève reste joignable au 06 12 34 56 78 en fin de journée.
TEXTE

cat > "$travail/compte-rendu.md" <<'TEXTE'
# Compte rendu du chantier

La réunion de chantier s'est tenue mardi dans les locaux de l'entreprise Bâtiments Morel, en présence du
maître d'ouvrage et de l'architecte. Les travaux de charpente ont pris deux semaines de retard à cause de la pluie.

Monsieur Karim Benali, conducteur de travaux, a présenté le nouveau planning. La toiture sera posée avant
la fin du mois, puis les menuisiers interviendront pour les fenêtres et les portes.

Le prochain rendez-vous est fixé au lundi suivant, à neuf heures, sur le chantier même. Le jardin,
envahi de morelle noire, sera nettoyé avant la livraison.
TEXTE

cat > "$travail/note.md" <<'TEXTE'
# Note de suivi

Le dossier de succession avance lentement. Madame Geneviève Lefèvre a transmis les relevés bancaires et
les factures des derniers travaux, que nous avons classés par date.

Il reste à obtenir l'attestation de l'entreprise Bâtiments Morel pour la garantie décennale, puis à
relancer Monsieur Karim Benali, qui doit confirmer la réception des travaux de la toiture. Sans
réponse de Monsieur Benali avant vendredi, nous écrirons directement à l'entreprise.

Nous ferons le point ensemble la semaine prochaine, avant l'envoi du dossier complet au notaire.
TEXTE

pandoc "$travail/courrier.md" -o "$sortie/courrier.docx"
pandoc "$travail/compte-rendu.md" -o "$travail/compte-rendu.docx"
HOME="$travail" soffice --headless --convert-to pdf --outdir "$sortie" "$travail/compte-rendu.docx" >/dev/null
pandoc "$travail/note.md" -t markdown -o "$sortie/note.md"
ls -l "$sortie"
