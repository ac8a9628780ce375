// Recherche des mentions d'une table dans un texte quelconque, et
// appariement de chaque ligne du texte prise comme surface (entrée décrite
// dans table_fuzz.hpp) : mentions triées, disjointes, dans le texte, et
// chaque code rendu est un code de la table ; un mot du lexique seul et
// sans capitale n'est un nom que par une forme sûre de la table.
#include <algorithm>
#include <memory>

#include "gazetteer.hpp"
#include "lexique.hpp"
#include "table_fuzz.hpp"
#include "unicode.hpp"

namespace {

namespace g = pseudonymisation::gazetteer;

// La surface n'a qu'un mot significatif, du lexique, écrit sans capitale.
bool mot_seul_minuscule(std::string_view surface) {
  const std::vector<std::string> mots = g::mots_de_cle(g::normaliser_agressif(surface));
  const auto seul = g::mot_significatif_seul(mots);
  return seul && pseudonymisation::lexique::contient(*seul) && !g::mot_seul_capitalise(surface);
}

bool sure(const g::Appariement& a) {
  return (a.methode == fuzz::m::MethodeAppariement::Exacte || a.methode == fuzz::m::MethodeAppariement::Normalisee) &&
         !a.douteuse;
}

void verifier_appariement(const fuzz::m::TableCorrespondance& table, const g::Appariement& a) {
  fuzz::exiger(fuzz::code_connu(table, a.code), "un appariement rend un code de la table");
  fuzz::exiger(a.candidats.empty() || a.candidats.size() >= 2, "des candidats vont au moins par deux");
  fuzz::exiger(std::is_sorted(a.candidats.begin(), a.candidats.end()) &&
                   std::adjacent_find(a.candidats.begin(), a.candidats.end()) == a.candidats.end(),
               "les candidats sont triés et distincts");
  for (const auto& c : a.candidats) fuzz::exiger(fuzz::code_connu(table, c), "un candidat est un code de la table");
}

g::Gazetteer construire(const fuzz::m::TableCorrespondance& table) {
  return g::Gazetteer::avec_seuils_et_brides(g::gazetteer_depuis_table(table), g::SeuilsGazetteer{}, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  namespace u = pseudonymisation::unicode;
  static const g::Gazetteer fixe = construire(fuzz::table_fixe());
  const fuzz::Recherche r = fuzz::recherche_depuis(fuzz::vue(donnees, taille));
  std::unique_ptr<g::Gazetteer> propre;
  if (!r.fixe) propre = std::make_unique<g::Gazetteer>(construire(r.table));
  const g::Gazetteer& gz = r.fixe ? fixe : *propre;

  const std::size_t longueur = u::nombre_scalaires(r.texte);
  std::size_t fin_precedente = 0;
  const std::u32string caracteres = u::decoder_valide(r.texte);
  for (const g::Mention& m : gz.chercher_mentions_interne(r.texte)) {
    fuzz::exiger(m.debut < m.fin && m.fin <= longueur, "une mention est une portée non vide du texte");
    fuzz::exiger(m.debut >= fin_precedente, "les mentions sont triées et ne se chevauchent pas");
    fin_precedente = m.fin;
    fuzz::exiger(fuzz::code_connu(r.table, m.code), "une mention rend un code de la table");
    for (const auto& c : m.candidats) fuzz::exiger(fuzz::code_connu(r.table, c), "un candidat est un code de la table");
    if (m.fin <= caracteres.size()) {
      const std::string surface = u::encoder(std::u32string_view(caracteres).substr(m.debut, m.fin - m.debut));
      const bool floue_ou_douteuse = m.douteuse || m.methode == fuzz::m::MethodeAppariement::Phonetique ||
                                     m.methode == fuzz::m::MethodeAppariement::Approchee;
      fuzz::exiger(!(floue_ou_douteuse && mot_seul_minuscule(surface)),
                   "un mot du lexique seul et sans capitale n'est pris que par une forme sûre");
    }
  }

  // Chaque ligne, comme une surface qu'on apparie.
  std::string_view reste = r.texte;
  for (int n = 0; n < 8 && !reste.empty(); ++n) {
    const std::size_t fin = std::min(reste.find('\n'), reste.size());
    const std::string_view ligne = reste.substr(0, std::min<std::size_t>(fin, 128));
    if (auto a = gz.apparier(ligne)) {
      verifier_appariement(r.table, *a);
      fuzz::exiger(sure(*a) || !mot_seul_minuscule(ligne),
                   "un mot du lexique seul et sans capitale n'est apparié que par une forme sûre");
    }
    if (auto a = gz.apparier_jeton_de_personne(ligne)) verifier_appariement(r.table, *a);
    reste.remove_prefix(std::min(fin + 1, reste.size()));
  }
  return 0;
}
