/*
 * Holds two fixed French word lists in static arrays and hands each out as a read-only view
 * through its own accessor. The entries are plain lower-case letters with accents and apostrophes
 * removed, such as "apres" and "aujourdhui", so text has to be brought to that same form before it
 * is compared with them. The lists overlap: "un" is in both, "le" only in the second and "budget"
 * only in the first. Nothing is computed or changed at run time, so the accessors can be called in
 * any order, and compile-time checks pin the length of both arrays.
 */
#include <array>
#include <span>
#include <string_view>

#include "gazetteer/index.hpp"

namespace pseudonymisation::gazetteer {

namespace {

// Mots ordinaires de la conversation et de la vie de travail, en forme de
// clé, dans leur ordre.
constexpr std::string_view kMotsCommuns[] = {
    "un", "une", "des", "ce", "cet", "cette", "ces", "mon", "ton", "son", "notre", "votre", "leur",
    "leurs", "mes", "tes", "ses", "nos", "vos", "moi", "toi", "lui", "elle", "nous", "vous", "ils",
    "elles", "on", "que", "qui", "quoi", "dont", "ou", "mais", "donc", "car", "ni", "or", "pour",
    "par", "sur", "sous", "dans", "avec", "sans", "vers", "entre", "pendant", "avant", "apres",
    "depuis", "jusque", "contre", "selon", "meme", "aussi", "encore", "deja", "toujours", "jamais",
    "souvent", "parfois", "plutot", "vraiment", "assez", "trop", "peu", "beaucoup", "tres", "bien",
    "mal", "mieux", "moins", "plus", "tout", "tous", "toute", "toutes", "autre", "autres",
    "chaque", "quelque", "quelques", "certain", "certains", "plusieurs", "aucun", "aucune", "tel",
    "telle", "quel", "quelle", "voila", "voici", "alors", "ainsi", "enfin", "ensuite", "puis",
    "cependant", "pourtant", "surtout", "notamment", "environ", "comme", "parce", "quand", "rien",
    "celui", "celle", "ceux", "celles", "chacun", "chacune", "seul", "seule", "seulement",
    "propre", "ensemble", "lequel", "laquelle", "lesquels", "auquel", "duquel", "ici", "la",
    "zero", "deux", "trois", "quatre", "cinq", "sept", "huit", "neuf", "dix", "onze", "douze",
    "treize", "quatorze", "quinze", "seize", "vingt", "trente", "quarante", "cinquante",
    "soixante", "cent", "cents", "mille", "premier", "premiere", "deuxieme", "troisieme",
    "dernier", "derniere", "etre", "avoir", "faire", "dire", "aller", "voir", "savoir", "pouvoir",
    "vouloir", "devoir", "falloir", "venir", "prendre", "donner", "mettre", "passer", "trouver",
    "penser", "croire", "arriver", "rester", "revenir", "partir", "sortir", "entrer", "monter",
    "descendre", "porter", "parler", "demander", "repondre", "travailler", "commencer",
    "continuer", "essayer", "changer", "gerer", "suivre", "appeler", "attendre", "connaitre",
    "comprendre", "expliquer", "regarder", "ecouter", "sentir", "vivre", "etait", "etaient",
    "avait", "avaient", "sera", "seront", "serait", "fait", "faites", "faisait", "dit", "disait",
    "peut", "peuvent", "pouvait", "veut", "veulent", "voulait", "doit", "doivent", "devait",
    "suis", "sommes", "etes", "sont", "ai", "as", "avons", "avez", "ont", "bonjour", "bonsoir",
    "merci", "oui", "non", "accord", "exactement", "effectivement", "justement", "question",
    "questions", "reponse", "exemple", "cas", "sujet", "point", "chose", "choses", "truc", "fois",
    "moment", "temps", "annee", "annees", "mois", "jour", "jours", "semaine", "semaines", "heure",
    "heures", "matin", "soir", "aujourdhui", "hier", "demain", "debut", "fin", "suite", "personne",
    "personnes", "gens", "monde", "gars", "type", "quelquun", "forme", "formes", "place", "places",
    "sens", "relation", "relations", "identite", "position", "langage", "langue", "geste",
    "gestes", "lecture", "livre", "theorie", "ethique", "corps", "famille", "objet", "objets",
    "proposition", "description", "charge", "seuil", "operation", "grammaire", "appartenance",
    "reconnaissance", "entreprise", "societe", "groupe", "equipe", "equipes", "service",
    "services", "direction", "directeur", "directrice", "responsable", "manager", "managers",
    "collaborateur", "collaborateurs", "salarie", "salaries", "collegue", "collegues", "client",
    "clients", "fournisseur", "partenaire", "actionnaire", "dirigeant", "cadre", "cadres", "poste",
    "postes", "metier", "metiers", "fonction", "fonctions", "role", "roles", "mission", "missions",
    "projet", "projets", "dossier", "dossiers", "reunion", "reunions", "entretien", "entretiens",
    "comite", "conseil", "strategie", "objectif", "objectifs", "resultat", "resultats", "budget",
    "marche", "marches", "produit", "produits", "offre", "offres", "vente", "ventes", "achat",
    "achats", "activite", "activites", "secteur", "domaine", "processus", "organisation",
    "structure", "systeme", "outil", "outils", "moyen", "moyens", "ressource", "ressources",
    "formation", "competence", "competences", "performance", "qualite", "probleme", "problemes",
    "solution", "solutions", "decision", "decisions", "action", "actions", "travail", "site",
    "sites", "bureau", "bureaux", "agence", "agences", "filiale", "filiales", "siege", "region",
    "regions", "pays", "ville", "villes",
};

// Mots-outils : articles, déterminants, pronoms, conjonctions, prépositions,
// adverbes, quelques formes d'être, avoir et aller, et « dire ».
constexpr std::string_view kMotsOutils[] = {
    "le", "la", "les", "un", "une", "des", "du", "au", "aux", "ce", "cet", "cette", "ces", "mon",
    "ma", "mes", "ton", "ta", "tes", "son", "sa", "ses", "notre", "nos", "votre", "vos", "leur",
    "leurs", "aucun", "aucune", "aucuns", "autre", "autres", "certain", "certaine", "certains",
    "certaines", "chaque", "maint", "maints", "mainte", "maintes", "nul", "nulle", "nuls",
    "nulles", "plusieurs", "quelconque", "quelque", "quelques", "tel", "telle", "tels", "telles",
    "tout", "toute", "tous", "toutes", "quel", "quelle", "quels", "quelles", "je", "tu", "il",
    "elle", "on", "ils", "elles", "me", "te", "se", "lui", "moi", "toi", "soi", "eux", "mien",
    "mienne", "miens", "miennes", "tien", "tienne", "tiens", "tiennes", "sien", "sienne", "siens",
    "siennes", "celui", "celle", "ceux", "celles", "ceci", "cela", "ca", "qui", "que", "quoi",
    "dont", "lequel", "laquelle", "lesquels", "lesquelles", "auquel", "auxquels", "auxquelles",
    "duquel", "desquels", "desquelles", "autrui", "chacun", "chacune", "quiconque", "rien", "mais",
    "et", "ou", "donc", "or", "ni", "car", "voire", "comme", "quand", "lorsque", "puisque",
    "parce", "afin", "si", "sinon", "tandis", "pourvu", "quoique", "tant", "autant", "aussitot",
    "alors", "sauf", "hormis", "excepte", "malgre", "cependant", "neanmoins", "toutefois",
    "pourtant", "partant", "attendu", "moyennant", "nonobstant", "a", "apres", "avant", "avec",
    "chez", "contre", "dans", "de", "depuis", "derriere", "devant", "en", "entre", "envers",
    "hors", "jusque", "jusqu", "outre", "par", "parmi", "pendant", "pour", "pres", "sans", "selon",
    "sous", "suivant", "sur", "vers", "via", "voici", "voila", "concernant", "touchant", "vu",
    "ne", "pas", "guere", "aucunement", "nullement", "nenni", "tres", "trop", "assez", "peu",
    "beaucoup", "moins", "aussi", "tellement", "davantage", "presque", "environ", "quasi",
    "quasiment", "plutot", "combien", "aujourdhui", "auparavant", "autrefois", "bientot", "deja",
    "demain", "desormais", "dorenavant", "encore", "enfin", "ensuite", "hier", "jadis", "jamais",
    "longtemps", "maintenant", "naguere", "parfois", "puis", "quelquefois", "sitot", "soudain",
    "souvent", "tantot", "tard", "tot", "toujours", "ailleurs", "alentour", "autour", "dedans",
    "dehors", "dessous", "dessus", "ici", "loin", "partout", "ainsi", "comment", "ensemble",
    "mieux", "seulement", "surtout", "notamment", "egalement", "certes", "meme", "justement",
    "effectivement", "exactement", "vraiment", "surement", "precisement", "simplement", "bref",
    "oui", "non", "plus", "nous", "vous", "suis", "es", "sommes", "sont", "etais", "etait",
    "etions", "etiez", "etaient", "serais", "serait", "serions", "seriez", "seraient", "ai",
    "avons", "avez", "ont", "avais", "avait", "aviez", "avaient", "aurais", "aurait", "aurions",
    "auriez", "auraient", "vais", "vas", "va", "allons", "allez", "vont", "allais", "allait",
    "allions", "alliez", "allaient", "dire",
};

// std::size gives the number of entries, not bytes, and a mismatch stops the build. This guards
// against a slip the compiler would otherwise accept: without the comma between "un" and "une",
// the two literals join into the single entry "unune" and the count drops to 411. The comma after
// "villes" adds no entry. Equal length is all that is checked, so a misspelt word, a changed order
// or one word swapped for another still passes. A deliberate addition or removal must change the
// number here in the same edit.
static_assert(std::size(kMotsCommuns) == 412);
// The second list has its own count because the two arrays are edited separately. Dropping "dire"
// here alone would give 304 and fail this check, while the one above would still hold, since
// "dire" stays in the first list. Adding three words means raising 305 to 308. Repeats are counted
// like other entries, so the number says how many entries there are, not how many distinct words.
static_assert(std::size(kMotsOutils) == 305);

}  // namespace

// The array converts to a span, which is just a pointer and a length of 412, so no words are
// copied. The view stays valid for the whole run because both the array and the literals its
// entries point to have static storage. The array is also a compile-time constant, so this may be
// called even while other globals are being initialised. Entries keep the order written above,
// with "un" at index 0, and that order is not alphabetical, so a binary search directly on the
// span would miss words.
std::span<const std::string_view> liste_mots_communs() { return kMotsCommuns; }
// Works the same way, with 305 entries starting at "le". Joining this view to the other gives 717
// entries with repeats, because words such as "la", "nous" and "aujourdhui" are in both; code that
// needs distinct words has to remove them itself. Since accents are gone, one entry can cover two
// spellings: "ou" matches both "ou" and "où" once the text is reduced to the same form. The const
// element type keeps callers from altering the shared list through the span.
std::span<const std::string_view> liste_mots_outils() { return kMotsOutils; }

}  // namespace pseudonymisation::gazetteer
