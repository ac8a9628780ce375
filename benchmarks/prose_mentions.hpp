// Tables et proses engendrées de la mesure des mentions, partagées par
// bench_mentions et l'outil vider_mentions : mêmes graines, mêmes textes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alea.hpp"
#include "gazetteer.hpp"
#include "unicode.hpp"

namespace banc::mentions {

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;

// Mots-outils répétés pour approcher leur fréquence dans une vraie prose.
constexpr std::string_view kOutils[] = {
    "le", "la", "les", "de", "des", "du", "et", "à", "un", "une", "en", "dans", "pour", "sur", "par", "avec",
    "que", "qui", "ne", "pas", "plus", "il", "elle", "nous", "vous", "ils", "se", "sa", "son", "ses", "ce",
    "cette", "est", "a", "ont", "sont", "été", "au", "aux", "mais", "ou", "donc", "l’", "d’", "qu’", "n’", "s’",
};

// Full words, drawn for about half of the tokens in prose_semee. Accents, typographic apostrophes,
// hyphens, abbreviations and lone symbols are mixed in, so byte and character counts differ.
// Adding, removing or moving an entry changes the generated prose, so outputs from before and
// after such a change cannot be compared.
constexpr std::string_view kMots[] = {
    "réunion", "dossier", "comité", "direction", "projet", "contrat", "client", "rapport", "audience", "tribunal",
    "décision", "témoin", "avocat", "procès-verbal", "convention", "société", "entreprise", "service", "équipe",
    "budget", "résultat", "objectif", "stratégie", "marché", "produit", "vente", "achat", "collaborateur",
    "salarié", "directeur", "directrice", "responsable", "mission", "poste", "fonction", "formation", "qualité",
    "problème", "solution", "question", "réponse", "exemple", "moment", "année", "semaine", "matin", "soir",
    "demande", "courrier", "facture", "paiement", "retard", "livraison", "commande", "devis", "accord", "avis",
    "article", "clause", "annexe", "signature", "rendez-vous", "aujourd’hui", "c’est-à-dire", "peut-être",
    "général", "français", "important", "nécessaire", "possible", "difficile", "nouveau", "nouvelle", "premier",
    "dernière", "prochain", "ancien", "grand", "petit", "long", "court", "simple", "complet", "urgent", "précis",
    "rapidement", "toujours", "souvent", "jamais", "déjà", "encore", "ensuite", "enfin", "cependant", "pourtant",
    "notamment", "également", "vraiment", "beaucoup", "très", "trop", "assez", "bien", "mieux", "moins",
    "faire", "dire", "aller", "voir", "savoir", "pouvoir", "vouloir", "venir", "prendre", "donner", "mettre",
    "trouver", "penser", "demander", "répondre", "travailler", "commencer", "continuer", "expliquer", "présenter",
    "préparer", "envoyer", "recevoir", "confirmer", "signer", "valider", "vérifier", "proposer", "organiser",
    "rue", "boulevard", "avenue", "place", "ville", "région", "pays", "bureau", "agence", "siège", "filiale",
    "Paris", "Lyon", "Marseille", "Bordeaux", "Nantes", "Lille", "Toulouse", "Strasbourg", "Rennes", "Besançon",
    "Orléans", "Nîmes", "Saint-Étienne", "janvier", "février", "mars", "avril", "mai", "juin", "juillet",
    "septembre", "octobre", "novembre", "décembre", "lundi", "mardi", "mercredi", "jeudi", "vendredi",
    "M.", "Mme", "Me", "Dr", "SARL", "SAS", "n°", "12", "2024", "1er", "15", "€", "«", "»", "—", "…",
    "garçon", "façade", "reçu", "œuvre", "cœur", "sœur", "mère", "frère", "père", "fille", "fils", "famille",
    "maison", "voiture", "travail", "temps", "jour", "fois", "chose", "monde", "vie", "main", "part", "cas",
    "point", "fin", "suite", "lieu", "côté", "terme", "état", "ordre", "mesure", "effet", "raison", "besoin",
};

// Used for persons only, always followed by a space and the surname. Compound names such as
// "Jean-Luc" keep their hyphen, so the first space of a person's full form comes right after the
// first name.
constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Michel", "Catherine", "Philippe", "Isabelle", "Alain", "Sylvie",
    "Nicolas", "Nathalie", "François", "Christine", "Laurent", "Sophie", "Éric", "Valérie", "Patrick", "Sandrine",
    "Stéphane", "Céline", "Olivier", "Julie", "Christophe", "Émilie", "Thierry", "Aurélie", "Julien", "Claire",
    "Sébastien", "Hélène", "Frédéric", "Camille", "David", "Élodie", "Vincent", "Laure", "Guillaume", "Manon",
    "Thomas", "Léa", "Antoine", "Chloé", "Maxime", "Inès", "Hugo", "Zoé", "Lucas", "Jeanne", "Louis", "Alice",
    "Gabriel", "Louise", "Arthur", "Rose", "Jules", "Margaux", "Raphaël", "Agathe", "Jean-Pierre", "Marie-Hélène",
    "Jean-Luc", "Anne-Sophie", "Noël", "Gaëlle", "Loïc", "Maëlle", "Benoît", "Josée",
};

// Syllabes de patronymes : assez pour des milliers de noms distincts.
constexpr std::string_view kDebuts[] = {"Ber", "Du", "Le", "Mo", "Gau", "Fon", "Mar", "Ro", "Che", "Ma", "Bou",
                                        "Lam", "Ri", "Fau", "Ger", "Pe", "Bar", "Col", "Vil", "Mer", "Gi", "Bo",
                                        "Cha", "Tho", "Sau", "Dar", "Lau", "Ver", "Bri", "Cor"};
// Three of the twelve entries are empty. Repeating the empty string gives weight to names without
// a middle syllable, such as "Ber" + "nard".
constexpr std::string_view kMilieux[] = {"", "", "", "ri", "la", "bo", "ti", "ve", "me", "ra", "cha", "lo"};
constexpr std::string_view kFins[] = {"nard", "pont", "fèvre", "reau", "thier", "taine", "tin", "ssel", "valier",
                                      "chand", "det", "ssier", "ret", "card", "lin", "mont", "vert", "zet", "geon",
                                      "ron", "quet", "bert", "nier", "lot", "don", "vin", "mas", "ger", "chot",
                                      "leau"};
// Eight of the twelve entries are empty, so most entries add no particle. The trailing space
// belongs to the entry because patronyme joins its pieces without a separator; "d’" has none and
// sticks to the name.
constexpr std::string_view kParticules[] = {"", "", "", "", "", "", "", "", "de ", "d’", "de la ", "Le "};
constexpr std::string_view kFormes[] = {"Société", "Groupe", "Cabinet", "Atelier", "Coopérative", "Banque",
                                        "Fondation", "Association", "Laboratoires", "Transports", "Éditions",
                                        "Imprimerie", "Clinique", "Maison", "Compagnie"};
// Each non-empty suffix carries its own leading space, so an empty one leaves no trailing blank on
// the organisation's name.
constexpr std::string_view kSuites[] = {"", "", "", " et Fils", " et Associés", " du Val", " de l’Ouest",
                                        " Industries", " Conseil", " SA", " Frères"};

// Takes its draws from the caller's state in a fixed order: particle, start, middle, end. For
// example "de la " + "Bou" + "" + "vier" style pieces are simply concatenated. Nothing checks for
// repeats, so two identities may share a surname.
inline std::string patronyme(std::uint64_t& etat) {
  std::string s(choisir(etat, kParticules));
  s += choisir(etat, kDebuts);
  s += choisir(etat, kMilieux);
  s += choisir(etat, kFins);
  return s;
}

inline std::vector<g::EntreeGazetteer> table(std::size_t taille) {
  // The size is mixed into the seed: the same size gives the same table again, while different
  // sizes start from different states. A small table is thus not meant to be read as the beginning
  // of a larger one.
  std::uint64_t etat = 0xD1B54A32D192ED03ull ^ taille;
  std::vector<g::EntreeGazetteer> entrees;
  entrees.reserve(taille);
  for (std::size_t i = 0; i < taille; ++i) {
    g::EntreeGazetteer e;
    // Remainders 0 to 6 make a person and 7 to 9 an organisation, about seven to three.
    if (suivant(etat) % 10 < 7) {
      // Both prefixes number from the same index, so a table may run P1, O2, P3, and no number
      // appears under both letters.
      e.code = "P" + std::to_string(i + 1);
      e.categorie = m::CategorieCorrespondance::Personne;
      // The surname is drawn before the first name and kept, since the full form and the optional
      // short form must carry the same one. Swapping the two draws would change every later entry.
      const std::string nom = patronyme(etat);
      e.formes_reelles.push_back(std::string(choisir(etat, kPrenoms)) + " " + nom);
      // About half of the persons also get the bare surname. It must come second, because
      // forme_semee takes the front form and expects the full one.
      if (suivant(etat) % 2 == 0) e.formes_reelles.push_back(nom);
    } else {
      e.code = "O" + std::to_string(i + 1);
      e.categorie = m::CategorieCorrespondance::Organisation;
      std::string nom = std::string(choisir(etat, kFormes)) + " " + patronyme(etat) + std::string(choisir(etat, kSuites));
      e.formes_reelles.push_back(nom);
    }
    entrees.push_back(std::move(e));
  }
  return entrees;
}

// Une forme de la table, parfois en capitales, coupée par un saut de ligne
// ou mal orthographiée.
inline std::string forme_semee(const std::vector<g::EntreeGazetteer>& entrees, std::uint64_t& etat) {
  // The table must not be empty, since its size is the divisor. Every entry built by table has at
  // least one form, which makes front valid.
  std::string forme = entrees[suivant(etat) % entrees.size()].formes_reelles.front();
  // Values 0, 1 and 2 select an alteration, while 3, 4 and 5 leave the form as it is, so at least
  // half of the draws keep the table's spelling.
  const auto variante = suivant(etat) % 6;
  if (variante == 0) {
    // Only ASCII letters change: "Hélène" becomes "HéLèNE". The bytes of accented letters are left
    // alone, which keeps the UTF-8 valid.
    for (char& c : forme) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  } else if (variante == 1) {
    const auto espace = forme.find(' ');
    // Only the first space is replaced, one byte for one byte, so the form keeps its length in
    // characters.
    if (espace != std::string::npos) forme[espace] = '\n';
  } else if (variante == 2 && forme.size() > 4 && static_cast<unsigned char>(forme.back()) < 0x80) {
    // The ASCII test on the last byte matters: overwriting the final byte of an accented letter
    // would break the UTF-8. "Bernard" becomes "Bernare"; a form already ending in "e" is
    // unchanged.
    forme.back() = 'e';
  }
  return forme;
}

// Un texte et les portées (en caractères) des formes qui y sont semées.
struct TexteSeme {
  std::string texte;
  // Half-open ranges, start included and end excluded, in order of insertion and without overlap.
  std::vector<std::pair<std::size_t, std::size_t>> semees;
  // Running length of texte in characters. It stays right only if text is added through ajouter,
  // and it spares a recount of the whole text at each seeded form.
  std::size_t caracteres = 0;

  void ajouter(std::string_view morceau) {
    texte += morceau;
    caracteres += pseudonymisation::unicode::nombre_scalaires(morceau);
  }
  void semer(const std::string& forme) {
    // Read before the append. With 5 characters already written, seeding "Léa" records (5, 8),
    // although it adds 4 bytes.
    const std::size_t debut = caracteres;
    ajouter(forme);
    semees.emplace_back(debut, caracteres);
  }
};

// Prose : phrases de mots-outils et de mots pleins, avec de temps en temps
// une forme de la table.
inline TexteSeme prose_semee(const std::vector<g::EntreeGazetteer>& entrees) {
  std::uint64_t etat = 0x9E3779B97F4A7C15ull;
  // A size in bytes: 10 × 1,048,576 = 10,485,760. It is tested only between sentences, so the text
  // ends a little beyond it; the 512 extra bytes reserved allow for that overrun but do not limit
  // it.
  constexpr std::size_t kTaille = 10u << 20;
  TexteSeme s;
  // This alias serves for sizes and for reading the tail. Appends go through s, otherwise the
  // character count would drift from the text.
  std::string& t = s.texte;
  t.reserve(kTaille + 512);
  while (t.size() < kTaille) {
    // Gives 8 to 25 tokens per sentence.
    const std::size_t longueur = 8 + suivant(etat) % 18;
    for (std::size_t i = 0; i < longueur; ++i) {
      const auto tirage = suivant(etat) % 100;
      // Out of 100 values, 2 seed a form, 48 give a function word and 50 a full word.
      if (tirage < 2) {
        s.semer(forme_semee(entrees, etat));
      } else if (tirage < 50) {
        s.ajouter(choisir(etat, kOutils));
      } else {
        s.ajouter(choisir(etat, kMots));
      }
      // The typographic apostrophe takes three bytes in UTF-8, so the last three bytes are enough
      // to recognise it. The size test avoids an underflow when the text is shorter.
      const std::string_view fin = std::string_view(t).substr(t.size() >= 3 ? t.size() - 3 : 0);
      if (fin.ends_with("’")) continue;  // l’, d’ : collés au mot suivant
      const auto ponctuation = suivant(etat) % 25;
      s.ajouter(ponctuation == 0 ? ", " : ponctuation == 1 ? " ; " : " ");
    }
    s.ajouter(suivant(etat) % 4 == 0 ? ".\n" : ". ");
  }
  return s;
}

// Une vraie prose où, devant un mot sur cinquante, une forme de la table est
// semée.
inline TexteSeme prose_reelle_semee(std::string_view source, const std::vector<g::EntreeGazetteer>& entrees) {
  std::uint64_t etat = 0x2545F4914F6CDD1Dull;
  TexteSeme s;
  s.texte.reserve(source.size() + source.size() / 8);
  std::size_t pos = 0;
  while (pos < source.size()) {
    // Each piece keeps its separator, so "le dossier\nest" is cut into "le ", "dossier\n" and
    // "est", and the source is copied whole around the seeded forms. Both separators are ASCII, so
    // a cut never splits a character and the count stays exact.
    std::size_t fin = source.find_first_of(" \n", pos);
    fin = fin == std::string_view::npos ? source.size() : fin + 1;
    // One draw per piece, before it is copied. In a run of spaces each extra space is a piece of
    // its own and also takes a draw.
    if (suivant(etat) % 50 == 0) {
      s.semer(forme_semee(entrees, etat));
      s.ajouter(" ");
    }
    s.ajouter(source.substr(pos, fin - pos));
    pos = fin;
  }
  return s;
}

}  // namespace banc::mentions
