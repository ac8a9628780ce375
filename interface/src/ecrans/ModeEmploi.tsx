import { Guide } from "../composants/Guide";
import { NoticeResponsabilite } from "../composants/NoticeResponsabilite";
import { Pied } from "../composants/Pied";

// Domaine réservé à la documentation sous lequel le moteur remplace les sites.
const DOMAINE_HOTES = "example.net";

export function ModeEmploi({ onRetour }: { onRetour: () => void }) {
  return (
    <section className="ecran mode-emploi" aria-labelledby="titre-aide">
      <h1 id="titre-aide">Mode d’emploi</h1>
      <Guide etape="À lire une fois, à rouvrir au besoin" phrase="L’app propose. Vous décidez. Puis on sort, et on restitue." />
      <NoticeResponsabilite />

      <h2>Avant de commencer</h2>
      <ul>
        <li>Un nom hors liste reste visible dans les copies.</li>
        <li>
          Le bandeau en haut nomme le fichier ou dossier en cours. Après <strong>Fermer le dossier</strong> : « Pas de
          dossier ni de fichier ouvert ». Dans Réglages : le nom seul, ou le chemin complet. Le parcours (1 à 5) est juste
          dessous : une étape verrouillée, cliquée, dit ce qui manque. <strong>Nouveau traitement</strong> est au bas de
          l’étape 1 dès l’ouverture, et dans le menu Fichier (Maj+Ctrl+N).
        </li>
        <li>
          Le menu <strong>Fichier</strong> ouvre un dossier ou un fichier, ajoute un fichier à un traitement déjà sorti,
          restitue un fichier ou le dossier, ferme, et propose <strong>Nouveau traitement…</strong> (Maj+Ctrl+N). Le menu{" "}
          <strong>Parcours</strong> reprend les boutons d’étape : ils sont grisés hors de la phase où ils servent.
          Nouveau traitement y reste actif. Raccourcis Ctrl+1 à Ctrl+5. Une liste écrite à la main compte :
          confirmation avant de vider.
        </li>
        <li>
          Menu Calvendre Viruzi → À propos (Mac) ou Aide → À propos : aide à la pseudonymisation, relecture et
          sauvegardes à votre charge.
        </li>
        <li>L’assistant est le vôtre — pas chez nous. Sans lui, la recherche ne part pas.</li>
        <li>Français seulement. Un dossier mixte : on lit le français, on nomme les autres.</li>
        <li>
          Préférez un dossier. Les copies, la clé de restitution et les retours restent ensemble. Un fichier seul :
          mettez-le d’abord dans un dossier.
        </li>
        <li>
          La clé des vrais noms vit dans le dossier des copies, ouverte par une clé de restitution. Vous pouvez y joindre
          un indice (un rappel, pas la clé). Nouveau traitement vide la liste dans l’app, pas ce dossier.
        </li>
      </ul>

      <h2>Régler l’assistant</h2>
      <p>
        Bouton <strong>Réglages</strong>, en haut à droite. Même geste que dans l’éditeur : logiciel (LM Studio / Ollama
        / autre) → URL → tester la connexion → choisir le nom du modèle.
      </p>
      <ul>
        <li>
          L’URL commence par <code>http://</code> — pas https.
        </li>
        <li>
          Cet ordinateur, le réseau local, un tunnel SSH ou WireGuard : l’app prévient, elle ne bloque pas. C’est vous
          qui assumez le réseau.
        </li>
        <li>
          Sans assistant allumé, la recherche des noms ne part pas. Le même assistant écarte ensuite le bruit des
          copies.
        </li>
        <li>
          Réglages avancés : plusieurs appels en même temps accélèrent LM Studio sur cette machine. Sur LM Link vers les
          Sparks, mettez <strong>1</strong>.
        </li>
      </ul>

      <h2>I — Dossier</h2>
      <p>
        Un dossier de préférence (fichiers du premier niveau seulement) ; un fichier seul se met d’abord dans un
        dossier, pour que tout le traitement reste au même endroit. Formats : texte, Markdown, Word (le corps
        seulement), PowerPoint (diapositives, pas les notes), PDF (couche texte — un PDF scanné, photo de pages, est
        refusé), HTML, CSV, tableur. <strong>Français seulement</strong> : un document dans une autre langue est refusé.
        Puis <strong>Chercher les noms</strong>. Rien n’est encore remplacé.
      </p>
      <p>
        Vous pouvez écrire la liste à la main. Une liste déjà enregistrée : Reprendre, ou <strong>Modifier la liste</strong> (les noms restent ; les faux noms seront à revoir). Nouveau traitement vide la
        liste dans l’app ; le dossier des copies reste. Les derniers dossiers s’affichent sous Choisir : un clic reprend
        le chemin.
      </p>

      <h2>II — Liste</h2>
      <p>
        L’app montre ce qu’elle a trouvé — une ligne par identité ; <strong>Modifier</strong> (ou un clic sur la ligne)
        déplie la carte. Retirez ce qui n’est personne. Ajoutez ce qui manque — y compris les doutes. Si deux cartes (ou
        un doute et une carte) sont la même personne, <strong>C’est le même que…</strong>. Toutes les écritures du nom
        (une par ligne ; Entrée passe à la suivante). Si plusieurs personnes ont le même nom de famille, gardez-le sur
        chaque carte : l’app leur donne le même faux nom. Puis validez pour voir les faux noms. Vous pouvez ouvrir Mode
        d’emploi ou Réglages, ou revenir à l’étape 1 : la liste n’est pas perdue. À l’étape 1, <strong>Écrire la liste moi-même</strong> la reprend. Un second départ : <strong>Nouveau traitement</strong>. Ctrl+2
        rouvre la liste. Fermer le dossier vide cette liste, même sans dossier choisi — après confirmation.
      </p>

      <h2>III — Faux noms</h2>
      <p>
        À gauche le vrai nom, à droite le faux. Un mot change le nom de famille (le prénom fictif reste) ; plusieurs mots
        remplacent tout le faux nom — c’est vous qui assumez. Un nom déjà donné à une autre famille est refusé. Ou{" "}
        <strong>Un autre faux nom</strong> pour un tirage. Pour continuer : une clé de restitution (retapez-la) — le
        bouton du bas reste inactif tant qu’elle n’est pas là. Un indice facultatif. Vous pouvez réutiliser une clé déjà
        utilisée. Sans elle, les vrais noms ne reviennent pas. Confirmez avant de quitter : fermer tant que les faux noms
        ne sont pas confirmés affiche une alerte, et la liste disparaît. Les dossiers déjà sortis restent.
      </p>
      <p>
        La clé d’une liste neuve compte au moins 12 caractères : la table et les paires qui voyagent avec les copies ne
        sont protégées que par elle. Une phrase de plusieurs mots se retient facilement. Une clé qui ouvre déjà un
        dossier des copies l’ouvre toujours, quelle que soit sa longueur.
      </p>

      <h2>IV — Copies pseudonymisées</h2>
      <p>
        Créer les copies. Deux fichiers dans le dossier des copies (à côté, nommé d’après votre fichier) : un Word et un
        .md, nommés <strong>1.docx</strong> et <strong>1.md</strong>, puis 2, 3… — pas le nom d’origine, qui peut
        identifier. L’app affiche la correspondance. Les originaux ne changent pas. Pour un envoi hors du poste :
        seulement ces numéros, pas le dossier entier. La clé des vrais noms est déjà dedans. Un site dont le nom est
        celui d’une organisation de la liste est déjà remplacé. Les autres s’affichent avant d’écrire : oui les garde
        tel quel, non les remplace sous {DOMAINE_HOTES}. L’adresse après le nom n’est pas touchée. La barre du bas reste
        visible ; après Continuer, elle avance comme à la création — le bouton garde son libellé. S’il reste un doute
        sur un mot, l’app le montre avant d’écrire. Choisissez : mot commun (cette fois ; partout seulement si ce n’est
        pas le nom lu tel quel), c’est un nom (on remplace), ou laisser le vrai nom (une pastille). Si ce n’est dans
        aucune carte (quelqu’un à ajouter) : <strong>Modifier la liste</strong> — les noms restent ; vous confirmez
        ensuite dans le même dossier. Appliquer reprend le fichier en cours. Arrêter coupe sans écrire une copie
        inachevée. Cliquez un fichier pour l’ouvrir. Un .md : aussi dans Calvendre, s’il est installé.
      </p>
      <p>
        Un paragraphe qui parle de santé (arrêt maladie…), de rémunération (salaire…), de tarification (tarif,
        facturation…) ou de confidentialité, ou un passage « en off », ne part jamais : il reste hors de la copie, et
        donc hors du fichier restitué. Sous chaque copie concernée, l’app dit combien de passages sont restés dehors et
        pourquoi. Ce qui doit partir malgré tout, réécrivez-le dans la source sans ce détail, puis recréez les copies.
      </p>

      <h2>V — Restituer</h2>
      <p>
        Quand le travail dehors est fini. Désignez un fichier ou le dossier des copies. Retapez la clé de restitution
        (l’indice s’affiche s’il y en a un). La même clé de restitution peut servir à d’autres dossiers. Les vrais noms
        vont à côté de ce que vous avez désigné, jamais à la place de l’original. Une copie 1.md reprend le nom
        d’origine ; deux fichiers au même nom : le second devient …_retabli, pour ne pas écraser le premier. Adresses,
        téléphones et sites d’organisation reviennent tels qu’écrits. Cliquez un fichier pour l’ouvrir. Un .md : aussi
        dans Calvendre, s’il est installé. Un bouton ouvre l’emplacement. Un fichier resté ailleurs : déposez-le dans le
        dossier des copies, puis réessayez.
      </p>

      <h2>Ce que le logiciel ne fait pas</h2>
      <ul>
        <li>
          Une aide à la pseudonymisation, au sens du RGPD — pas une analyse d’impact, ni une attestation de conformité.
        </li>
        <li>
          Français seulement : un document anglais, allemand ou autre est refusé. Les noms n’y seraient pas bien
          trouvés.
        </li>
        <li>
          Word : le corps seulement. PowerPoint : les diapositives, pas les notes. PDF : la couche texte — un PDF scanné
          (photo de pages) est refusé. Pas les commentaires, l’en-tête, ni les propriétés cachées.
        </li>
        <li>
          Le recoupement n’est pas traité : dates, lieux, chemins d’URL et enchaînements peuvent encore identifier.
        </li>
        <li>
          La clé des vrais noms voyage avec les copies. Oubli de la clé de restitution : plus de vrais noms. Nouveau
          traitement n’efface pas ce dossier. Vous êtes responsable des données, de ce que vous en faites, et des
          sauvegardes : nous ne les voyons pas.
        </li>
      </ul>

      <h2>Installer et mettre à jour</h2>
      <ul>
        <li>
          On installe un fichier (dmg, installeur Windows, AppImage ou paquet Linux). Ce n’est pas le Mac App Store.
        </li>
        <li>Les mises à jour se proposent au lancement, ou par Aide → Vérifier les mises à jour.</li>
      </ul>

      <Pied principal={{ libelle: "Retour", onClick: onRetour }} />
    </section>
  );
}
