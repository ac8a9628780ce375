// Rendu des noms réels dans un texte revenu quelconque.
//
// Premier octet : ses deux bits bas choisissent la table (vide, la table
// fixe, la même en mode codes, une table aux alias tordus). Avec un octet
// nul dans la suite, ce qui le précède donne les paires, une par ligne
// (seize au plus), « substitut », « réel » et « code » séparés par des
// tabulations ; ce qui le suit est le texte. Sans octet nul, ni paire ni
// autre chose : tout est le texte.
//
// Promesses : le document est de l'UTF-8, bandeau, paragraphe du rapport,
// « --- », puis le texte rendu ; sans paire ni table, le texte rendu est
// le texte revenu ; les comptes du rapport se tiennent.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "depseudonymisation.hpp"
#include "gazetteer/normalisation.hpp"
#include "table_fuzz.hpp"
#include "unicode.hpp"

namespace {

namespace d = pseudonymisation::depseudonymisation;
namespace u = pseudonymisation::unicode;
using fuzz::exiger;

fuzz::m::EntreeCorrespondance entree(std::string code, std::vector<std::string> formes,
                                     std::optional<fuzz::m::Zozudanyme> pseudonyme,
                                     std::optional<std::string> alias = std::nullopt) {
  fuzz::m::EntreeCorrespondance e;
  e.code = std::move(code);
  e.formes_reelles = std::move(formes);
  e.pseudonyme = std::move(pseudonyme);
  e.alias_de = std::move(alias);
  return e;
}

// Alias en cycle et pendants, code dupliqué, entrée sans pseudonyme,
// identité sans forme, prénom et nom partagés, code écrit comme un
// pseudonyme.
const fuzz::m::TableCorrespondance& table_tordue() {
  static const fuzz::m::TableCorrespondance table = [] {
    using P = fuzz::m::Zozudanyme::Personne;
    using O = fuzz::m::Zozudanyme::Organisation;
    using J = fuzz::m::Zozudanyme::Jeton;
    using Z = fuzz::m::Zozudanyme;
    fuzz::m::TableCorrespondance t;
    t.dossier = "dossier « tordu »";
    t.decalage_dates_jours = -45;
    t.entrees = {
        entree("P1", {"Zoé Martin"}, Z{P{"Léa", "Bernard"}}),
        entree("P2", {}, Z{P{"Léa", "Roux"}}, "P1"),
        entree("P3", {}, Z{P{"Marc", "Dupuis"}}, "P4"),
        entree("P4", {"Jean Petit", "J. Petit"}, Z{P{"Paul", "Dupuis"}}, "P3"),
        entree("P5", {"Ali Ben"}, Z{P{"Nour", "Said"}}, "P9"),
        entree("P6", {}, Z{P{"Yanis", "Said"}}, "P9"),
        entree("P7", {"Anne Roy"}, Z{P{"Eva", "Klein"}}),
        entree("P7", {"Annie Roy"}, Z{P{"Eva", "Klein"}}),
        entree("P8", {"Sans Pseudo"}, std::nullopt),
        entree("P10", {}, Z{P{"Hugo", "Noël"}}),
        entree("O1", {"ACME France"}, Z{O{"Boréal", "SA"}}),
        entree("O2", {"Atelier Nord"}, Z{J{"[ORGANISATION_2]"}}),
        entree("P11", {"Marc Dupuis"}, Z{P{"P1", "Bernard Léa"}}),
    };
    t.formes_contestees = {fuzz::m::FormeContestee{"Martin", {"P1", "P9"}}};
    return t;
  }();
  return table;
}

const fuzz::m::TableCorrespondance& table_de(unsigned choix) {
  static const fuzz::m::TableCorrespondance vide = [] {
    fuzz::m::TableCorrespondance t;
    t.dossier = "dossier-local";
    return t;
  }();
  switch (choix & 3) {
    case 0: return vide;
    case 1: return fuzz::table_fixe();
    case 2: return fuzz::table_fixe_en_codes();
    default: return table_tordue();
  }
}

std::vector<d::PaireReversible> paires_depuis(std::string_view lignes) {
  std::vector<d::PaireReversible> paires;
  while (!lignes.empty() && paires.size() < 16) {
    const std::size_t fin = std::min(lignes.find('\n'), lignes.size());
    std::string_view ligne = lignes.substr(0, fin);
    lignes.remove_prefix(std::min(fin + 1, lignes.size()));
    std::string champs[3];
    for (std::string& champ : champs) {
      const std::size_t tab = std::min(ligne.find('\t'), ligne.size());
      champ = fuzz::en_utf8(ligne.substr(0, std::min<std::size_t>(tab, 64)));
      ligne.remove_prefix(std::min(tab + 1, ligne.size()));
    }
    paires.push_back({std::move(champs[0]), std::move(champs[1]), std::move(champs[2])});
  }
  return paires;
}

// La passe des paires écrite au plus simple, pour la comparer à l'arbre du
// module : paires gardées dans l'ordre donné (la première d'une clé repliée
// l'emporte), les plus longues d'abord, essayées une à une à chaque début
// de mot. Un substitut d'un seul mot à capitale initiale, hors identifiant
// direct, ne vaut que devant une capitale, sauf si une paire de même clé
// l'écrit sans capitale. Dans la clé, une suite de blancs qui passe la
// ligne, et tout blanc d'un identifiant direct, est un repli : il prend
// toute suite de blancs du texte, et le réel écrit reprend ces blancs à la
// place des siens quand il en a autant. Une paire de même clé qui écrit le
// substitut autrement (« MARTIN » après « Martin ») pour un autre réel du
// même code est une écriture de plus : le texte qui la porte lettre pour lettre, blancs
// à part, rend son réel à elle.
// Une clé dont une autre paire porte une autre valeur réelle
// (`meme_valeur_reelle` avec la première) reste telle quelle, comptée à part.
// Un nom que le texte écrit en capitales et son substitut non rend son réel
// en capitales.
constexpr char32_t kRepliReference = U'\uE00F';

bool passe_la_ligne(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

bool code_d_identifiant(const std::string& code) {
  return code == "tel" || code == "mail" || code == "site" || code == "iban" || code == "siret" || code == "siren" ||
         code == "nir";
}

// Deux lettres à casse au moins, aucune minuscule.
bool en_capitales(std::u32string_view s) {
  std::size_t capitales = 0;
  for (const char32_t c : s) {
    if (u::est_minuscule(c)) return false;
    if (u::est_majuscule(c)) ++capitales;
  }
  return capitales >= 2;
}

// Les suites de blancs de s qui comptent pour un repli : [début, fin).
std::vector<std::pair<std::size_t, std::size_t>> replis_de(const std::u32string& s, bool tous_les_blancs) {
  std::vector<std::pair<std::size_t, std::size_t>> replis;
  for (std::size_t i = 0; i < s.size();) {
    if (!d::est_blanc(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool ligne = false;
    while (j < s.size() && d::est_blanc(s[j])) ligne |= passe_la_ligne(s[j++]);
    if (ligne || tous_les_blancs) replis.emplace_back(i, j);
    i = j;
  }
  return replis;
}

// `du_dossier` : les paires sont celles du dossier, pour un texte rendu en
// entier ; un mot seul dans un composé ou après un mot de lieu n'y est rendu
// par aucune.
d::TexteApresPaires paires_de_reference(std::string_view texte, const std::vector<d::PaireReversible>& paires,
                                        bool du_dossier = false) {
  struct Retenue {
    std::u32string cle;
    const d::PaireReversible* paire;
    bool exige_capitale;
    std::size_t replis;
    std::vector<std::pair<std::u32string, const d::PaireReversible*>> ecritures;  // la première : celle de `paire`
    bool ambigue = false;
  };
  const auto lettres_de = [](std::u32string_view s) {
    std::u32string l;
    for (const char32_t c : s) {
      if (!d::est_blanc(c)) l.push_back(c);
    }
    return l;
  };
  std::vector<Retenue> retenues;
  for (const auto& p : paires) {
    if (p.substitut.empty() || p.substitut == p.reel) continue;
    const std::u32string brut = u::decoder_valide(p.substitut);
    const bool identifiant = code_d_identifiant(p.code);
    const bool capitale =
        !identifiant && d::est_capitale(brut.front()) && std::ranges::none_of(brut, d::est_blanc);
    const auto replis = replis_de(brut, identifiant);
    std::u32string cle;
    std::size_t k = 0;
    for (std::size_t i = 0; i < brut.size();) {
      if (k < replis.size() && replis[k].first == i) {
        cle.push_back(kRepliReference);
        i = replis[k++].second;
      } else {
        cle.push_back(d::replier_char(brut[i++]));
      }
    }
    auto deja = std::ranges::find(retenues, cle, &Retenue::cle);
    const std::u32string lettres = lettres_de(brut);
    if (deja == retenues.end()) {
      retenues.push_back({cle, &p, capitale, replis.size(), {{lettres, &p}}});
      continue;
    }
    if (!capitale) deja->exige_capitale = false;
    if (!pseudonymisation::remplacement::meme_valeur_reelle(*deja->paire, p)) deja->ambigue = true;
    if (p.reel != deja->paire->reel && p.code == deja->paire->code && std::ranges::find(deja->ecritures, lettres, &std::pair<std::u32string, const d::PaireReversible*>::first) == deja->ecritures.end()) {
      deja->ecritures.emplace_back(lettres, &p);
    }
  }
  std::ranges::stable_sort(retenues, std::greater<>{}, [](const Retenue& r) { return r.cle.size(); });
  const std::u32string t = u::decoder_valide(texte);
  const std::u32string plie = d::replier_chars(texte);
  // Fin de la clé lue depuis i, et les blancs du texte pris par ses replis.
  const auto lire = [&](std::size_t i, const std::u32string& cle, std::vector<std::u32string_view>& blancs) {
    std::size_t pos = i;
    for (const char32_t c : cle) {
      if (pos >= t.size() || t[pos] == kRepliReference) return std::string::npos;
      if (c == kRepliReference) {
        if (!d::est_blanc(t[pos])) return std::string::npos;
        const std::size_t debut = pos;
        while (pos < t.size() && d::est_blanc(t[pos])) ++pos;
        blancs.push_back(std::u32string_view(t).substr(debut, pos - debut));
      } else {
        if (plie[pos] != c) return std::string::npos;
        ++pos;
      }
    }
    return pos;
  };
  d::TexteApresPaires resultat;
  std::u32string sortie;
  for (std::size_t i = 0; i < t.size();) {
    const Retenue* trouvee = nullptr;
    std::size_t fin = i;
    std::vector<std::u32string_view> blancs;
    if (i == 0 || !d::est_alphanumerique(t[i - 1])) {
      for (const Retenue& r : retenues) {
        blancs.clear();
        fin = lire(i, r.cle, blancs);
        if (fin == std::string::npos) continue;
        if (fin < t.size() && d::est_alphanumerique(t[fin])) continue;
        if (r.exige_capitale && !d::est_capitale(t[i])) continue;
        trouvee = &r;
        break;
      }
    }
    if (trouvee == nullptr) {
      sortie += t[i++];
      continue;
    }
    if (du_dossier && !code_d_identifiant(trouvee->paire->code) &&
        std::ranges::none_of(std::u32string_view(t).substr(i, fin - i), d::est_blanc) && d::hors_mention(t, i, fin)) {
      sortie.append(t, i, fin - i);
      i = fin;
      continue;
    }
    if (trouvee->ambigue) {
      sortie.append(t, i, fin - i);
      ++resultat.ambigues_par_substitut[trouvee->paire->substitut];
      i = fin;
      continue;
    }
    const d::PaireReversible* paire = trouvee->paire;
    const std::u32string lues = lettres_de(std::u32string_view(t).substr(i, fin - i));
    for (const auto& [lettres, autre] : trouvee->ecritures) {
      if (lettres == lues) {
        paire = autre;
        break;
      }
    }
    const std::u32string reel = u::decoder_valide(paire->reel);
    const auto replis = replis_de(reel, code_d_identifiant(paire->code));
    std::u32string ecrit;
    if (blancs.empty() || replis.size() != trouvee->replis || replis.size() != blancs.size()) {
      ecrit = reel;
    } else {
      std::size_t curseur = 0;
      for (std::size_t k = 0; k < replis.size(); ++k) {
        ecrit.append(reel, curseur, replis[k].first - curseur);
        ecrit += blancs[k];
        curseur = replis[k].second;
      }
      ecrit.append(reel, curseur);
    }
    // Des capitales du texte que le substitut n'a pas : le réel en capitales.
    if (!code_d_identifiant(paire->code) && en_capitales(std::u32string_view(t).substr(i, fin - i)) &&
        !en_capitales(u::decoder_valide(paire->substitut))) {
      ecrit = u::decoder_valide(u::majuscules(u::encoder(ecrit)));
    }
    sortie += ecrit;
    ++resultat.rendues_par_code[paire->code];
    i = fin;
  }
  resultat.texte = u::encoder(sortie);
  return resultat;
}

// Les paires telles que le rendu d'un texte neuf les reçoit : un réel qui
// porte plus qu'un nom (« Kévin ;⏎> - ») n'en garde que le nom, et la paire
// est écartée quand il n'en reste rien ou que son substitut non plus n'est
// pas un nom ; les identifiants directs passent tels quels.
std::vector<d::PaireReversible> paires_au_nom(const std::vector<d::PaireReversible>& paires, std::uint64_t& coupees,
                                              std::uint64_t& ecartees) {
  std::vector<d::PaireReversible> retenues;
  std::vector<const d::PaireReversible*> vues;
  for (const d::PaireReversible& p : paires) {
    // Une paire répétée à l'identique ne compte qu'une fois.
    if (std::ranges::any_of(vues, [&](const d::PaireReversible* v) {
          return v->substitut == p.substitut && v->reel == p.reel && v->code == p.code;
        })) {
      continue;
    }
    vues.push_back(&p);
    if (code_d_identifiant(p.code)) {
      retenues.push_back(p);
      continue;
    }
    std::string nom = pseudonymisation::gazetteer::nom_seul(p.reel);
    if (nom == p.reel) {
      retenues.push_back(p);
    } else if (nom.empty() || pseudonymisation::gazetteer::nom_seul(p.substitut) != p.substitut) {
      ++ecartees;
    } else {
      retenues.push_back({p.substitut, std::move(nom), p.code});
      ++coupees;
    }
  }
  return retenues;
}

std::size_t compter(std::string_view texte, std::string_view motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string_view::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  const fuzz::m::TableCorrespondance& table = table_de(donnees[0]);
  const std::string_view reste = fuzz::vue(donnees + 1, taille - 1);
  const std::size_t nul = reste.find('\0');
  std::vector<d::PaireReversible> paires;
  std::string texte;
  if (nul == std::string_view::npos) {
    texte = fuzz::en_utf8(reste);
  } else {
    paires = paires_depuis(reste.substr(0, nul));
    texte = fuzz::en_utf8(reste.substr(nul + 1));
  }

  const d::DocumentEnClair doc = d::document_en_clair_avec_paires(texte, table, paires);
  const d::TexteApresPaires reference = paires_de_reference(texte, paires);
  const d::TexteApresPaires obtenu = d::appliquer_paires(texte, paires);
  if (obtenu.texte != reference.texte) {
    fuzz::raconter("paires, module", obtenu.texte);
    fuzz::raconter("paires, lecture simple", reference.texte);
  }
  exiger(obtenu.texte == reference.texte && obtenu.rendues_par_code == reference.rendues_par_code &&
             obtenu.ambigues_par_substitut == reference.ambigues_par_substitut,
         "la passe des paires suit la lecture simple");
  const d::RapportDepseudonymisation& rapport = doc.rapport;
  exiger(u::est_utf8_valide(doc.texte), "le document en clair est de l'UTF-8");
  const std::string tete = std::string(d::kBandeauEnClair) + "\n\n" +
                           d::paragraphe_du_rapport(table.dossier, rapport) + "\n\n---\n\n";
  exiger(doc.texte.starts_with(tete), "le document s'ouvre sur le bandeau, le rapport et « --- »");
  const std::string_view rendu = std::string_view(doc.texte).substr(tete.size());
  fuzz::raconter("rendues", std::to_string(rapport.total_rendues()));

  const auto somme = [](const std::map<std::string, std::uint64_t>& m) {
    return std::accumulate(m.begin(), m.end(), std::uint64_t{0}, [](std::uint64_t s, const auto& kv) { return s + kv.second; });
  };
  exiger(rapport.total_rendues() == somme(rapport.rendues_par_code), "le total rendu est la somme des codes");
  exiger(rapport.identites_rendues() <= rapport.rendues_par_code.size(), "les identités rendues sont des codes rendus");
  for (const auto& [code, n] : rapport.rendues_par_code) exiger(n > 0, "un code rendu l'a été au moins une fois");
  for (const auto& [etiquette, n] : rapport.ambigues_par_collision) exiger(n > 0, "une collision comptée a été vue");
  exiger(rapport.ambigues_par_collision.size() <= rapport.surfaces_ambigues, "une collision vue est une surface ambiguë de la table");
  exiger(rapport.contestees_au_rendu == table.formes_contestees.size(), "les formes contestées sont celles de la table");
  exiger(rapport.etiquettes_inconnu <= compter(rendu, "[INCONNU_"), "une étiquette inconnue comptée est dans le texte");
  exiger(rapport.identites_sans_forme <= rapport.identites_a_pseudonyme, "une identité sans forme a un pseudonyme");
  // Chaque occurrence laissée est un passage cité, sur une ligne, dans ce
  // qui l'entoure ; un faux nom rapproché et rendu est une occurrence rendue.
  std::uint64_t laissees = rapport.occurrences_codes_table + rapport.occurrences_sans_forme +
                           rapport.occurrences_code_duplique + rapport.occurrences_ambigues_des_paires +
                           somme(rapport.ambigues_par_collision);
  std::uint64_t approchees = 0;
  std::uint64_t rapprochees_rendues = 0;
  for (const d::PassageSignale& p : rapport.passages) {
    exiger(u::est_utf8_valide(p.contexte) && p.contexte.find(p.passage) != std::string::npos,
           "un passage cité est dans son contexte");
    exiger(p.contexte.find('\n') == std::string::npos && p.contexte.find('\r') == std::string::npos,
           "un passage cité tient sur une ligne");
    if (p.motif == d::MotifPassage::approche_rendu || p.motif == d::MotifPassage::approche_laisse) ++approchees;
    // Un nom de plusieurs mots rendu en partie : une citation de plus, sur
    // deux mots au moins.
    if (p.motif == d::MotifPassage::en_partie) {
      ++approchees;
      exiger(p.passage.find(' ') != std::string::npos, "un nom rendu en partie est cité sur plusieurs mots");
    }
    if (p.motif == d::MotifPassage::approche_rendu) ++rapprochees_rendues;
    exiger(p.motif == d::MotifPassage::approche_rendu || p.rendu.empty(), "seul un nom rapproché rendu dit son réel");
  }
  fuzz::raconter("passages", std::to_string(rapport.passages.size()));
  exiger(rapport.passages.size() == laissees + approchees, "chaque occurrence laissée est un passage du rapport");
  exiger(rapprochees_rendues <= rapport.total_rendues(), "un nom rapproché rendu est compté rendu");
  if (table.entrees.empty()) {
    exiger(rapport.identites_a_pseudonyme == 0 && rapport.surfaces_ambigues == 0 && rapport.codes_dupliques == 0 &&
               rapport.occurrences_codes_table == 0 && rapport.ambigues_par_collision.empty(),
           "une table vide ne compte rien");
    std::uint64_t coupees = 0;
    std::uint64_t ecartees = 0;
    const d::TexteApresPaires au_nom = paires_de_reference(texte, paires_au_nom(paires, coupees, ecartees), true);
    exiger(rendu == au_nom.texte && rapport.rendues_par_code == au_nom.rendues_par_code,
           "sans table, seules les paires, coupées au nom, réécrivent");
    exiger(rapport.paires_coupees_au_nom == coupees && rapport.paires_ecartees_hors_nom == ecartees,
           "les paires coupées ou écartées sont comptées");
    if (paires.empty()) {
      exiger(rendu == texte, "sans paire ni table, le texte revenu reste tel quel");
      exiger(rapport.rendues_par_code.empty(), "sans paire ni table, rien n'est rendu");
    }
  }
  return 0;
}
