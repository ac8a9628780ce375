// Recherche des mentions d'une table dans un texte quelconque, et
// appariement de chaque ligne du texte prise comme surface (entrée décrite
// dans table_fuzz.hpp) : mentions triées, disjointes, dans le texte, et
// chaque code rendu est un code de la table ; un mot du lexique seul et
// sans capitale n'est un nom que par une forme sûre de la table ; une
// mention ne finit jamais par une civilité, et n'est
// jamais faite de civilités seules (avec la table fixe, et une table de
// formes à civilités et à initiales) ; avec celle-ci, une lettre seule
// n'est une mention qu'avec son point, et une mention approchée ne finit
// pas par une particule. Les clés
// phonétiques allongées d'un mot à la fois valent celles recalculées sur la
// soudure entière, et une fenêtre que les bornes dispensent de l'étape
// approchée n'y aurait rien trouvé.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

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

// Les fenêtres des premiers jetons, comme la recherche les allonge.
void verifier_fenetres(const g::Gazetteer& gz, std::string_view texte) {
  const std::vector<g::Jeton> jetons = g::jetons_avec_offsets(texte);
  const std::size_t n = std::min<std::size_t>(jetons.size(), 48);
  const std::size_t w = gz.seuils.fenetre_sup + gz.max_jetons;
  g::CodeCroissant avec;
  g::CodeCroissant sans;
  // Et par jetons entiers, chaque clé de jeton sous son numéro, comme la
  // recherche les ajoute.
  g::CodesParMorceaux par_morceaux;
  g::CodesParMorceaux::Texte par_jetons;
  std::map<std::string, std::uint32_t> numeros;
  std::string code;
  for (std::size_t i = 0; i < n; ++i) {
    avec.recommencer();
    sans.recommencer();
    par_jetons.recommencer();
    std::string debut_stable;
    for (std::size_t j = i; j < std::min(n, i + w); ++j) {
      const std::string cle_jeton =
          g::normaliser_agressif(texte.substr(jetons[j].debut_octet, jetons[j].fin_octet - jetons[j].debut_octet));
      if (!cle_jeton.empty()) {
        for (const std::string& mot : g::mots_de_cle(cle_jeton)) {
          avec.ajouter(mot);
          if (!g::est_particule_nominale(mot)) sans.ajouter(mot);
        }
      }
      const std::uint32_t numero = numeros.emplace(cle_jeton, static_cast<std::uint32_t>(numeros.size())).first->second;
      par_morceaux.ajouter(par_jetons, numero, g::soudures(cle_jeton).first);
      const std::string cle =
          g::normaliser_agressif(texte.substr(jetons[i].debut_octet, jetons[j].fin_octet - jetons[i].debut_octet));
      const auto [soudure, soudure_sans] = g::soudures(cle);
      avec.code_dans(code);
      fuzz::exiger(code == g::code_phonetique(soudure), "la clé allongée vaut la clé de la soudure entière");
      par_morceaux.code_dans(par_jetons, soudure, code);
      fuzz::exiger(code == g::code_phonetique(soudure), "la clé par jetons vaut la clé de la soudure entière");
      fuzz::exiger(code.starts_with(debut_stable), "la clé commence par le début stable des fenêtres plus courtes");
      g::CodesParMorceaux::debut_stable_dans(par_jetons, debut_stable);
      fuzz::exiger(code.starts_with(debut_stable), "la clé commence par son début stable");
      sans.code_dans(code);
      fuzz::exiger(code == g::code_phonetique(soudure_sans), "la clé allongée sans particules vaut la recalculée");
      if (cle.empty()) continue;
      const g::CandidatPrepare q = g::CandidatPrepare::depuis_cle(cle);
      if (!gz.approchee_possible(q)) {
        fuzz::exiger(!gz.apparier_approche(q).has_value(), "une fenêtre dispensée de l'étape approchée n'y trouve rien");
      }
    }
  }
  // Le texte brut, en morceaux qui peuvent couper un caractère.
  g::CodeCroissant brut;
  const std::string_view debut = texte.substr(0, std::min<std::size_t>(texte.size(), 512));
  for (std::size_t lu = 0; lu < debut.size();) {
    const std::size_t pas = 1 + (static_cast<unsigned char>(debut[lu]) % 5);
    brut.ajouter(debut.substr(lu, pas));
    lu = std::min(debut.size(), lu + pas);
    fuzz::exiger(brut.code() == g::code_phonetique(debut.substr(0, lu)), "la clé d'un texte allongé vaut la recalculée");
  }
}

// Des formes de personnes qui ont civilités et initiales, et une
// organisation qui a une civilité dans son nom.
std::vector<g::EntreeGazetteer> entrees_d_adresse() {
  using C = fuzz::m::CategorieCorrespondance;
  return {{"P1", {"Mme Delorme", "Hélène Delorme"}, {}, C::Personne},
          {"P2", {"Jean-Baptiste Morel", "J.-B. Morel"}, {}, C::Personne},
          {"P3", {"Maître Sophie Lemaire", "S."}, {"S."}, C::Personne},
          {"P4", {"M. et Mme Martin"}, {}, C::Personne},
          {"P5", {"Paul Blanc", "Blanc"}, {}, C::Personne},
          {"P6", {"Louis Marchand", "Marchand", "L."}, {}, C::Personne},
          {"O1", {"Monsieur Bricolage"}, {}, C::Organisation},
          {"O2", {"Compagnie Gervegeon et Associés"}, {}, C::Organisation}};
}

// Le premier mot d'un jeton, s'il n'en a qu'un, est une civilité.
bool jeton_de_civilite(const g::Gazetteer& gz, std::string_view jeton) {
  return gz.jeton_de_civilite(jeton, g::normaliser_agressif(jeton));
}

// Les jetons d'une mention : jamais tous des civilités, jamais une
// civilité au dernier.
void verifier_bords(const g::Gazetteer& gz, std::string_view texte, const std::vector<g::Mention>& mentions) {
  const std::vector<g::Jeton> jetons = g::jetons_avec_offsets(texte);
  std::size_t k = 0;
  for (const g::Mention& m : mentions) {
    while (k < jetons.size() && jetons[k].fin_car <= m.debut) ++k;
    std::size_t dernier = k;
    bool que_des_civilites = true;
    for (std::size_t t = k; t < jetons.size() && jetons[t].debut_car < m.fin; ++t) {
      dernier = t;
      const std::string_view s = texte.substr(jetons[t].debut_octet, jetons[t].fin_octet - jetons[t].debut_octet);
      que_des_civilites = que_des_civilites && jeton_de_civilite(gz, s);
    }
    if (dernier >= jetons.size()) continue;
    const std::string_view fin = texte.substr(jetons[dernier].debut_octet, jetons[dernier].fin_octet - jetons[dernier].debut_octet);
    fuzz::exiger(!que_des_civilites, "une civilité seule n'est jamais une mention");
    fuzz::exiger(!jeton_de_civilite(gz, fin) || dernier == k, "une mention ne finit pas par une civilité");
  }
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

  verifier_fenetres(gz, r.texte);
  verifier_bords(gz, r.texte, gz.chercher_mentions_interne(r.texte));
  static const g::Gazetteer adresse = g::Gazetteer::avec_seuils_et_brides(entrees_d_adresse(), {}, {});
  verifier_bords(adresse, r.texte, adresse.chercher_mentions_interne(r.texte));
  const std::vector<g::Jeton> jetons = g::jetons_avec_offsets(r.texte);
  std::size_t k = 0;
  for (const g::Mention& m : adresse.chercher_mentions_interne(r.texte)) {
    const bool connu = m.code == "P1" || m.code == "P2" || m.code == "P3" || m.code == "P4" || m.code == "P5" ||
                       m.code == "P6" || m.code == "O1" || m.code == "O2";
    fuzz::exiger(connu, "une mention rend un code de la table des formes d'adresse");
    if (m.fin > caracteres.size()) continue;
    const std::u32string_view surface = std::u32string_view(caracteres).substr(m.debut, m.fin - m.debut);
    fuzz::exiger(!(surface.size() == 1 && u::est_lettre(surface[0])), "une lettre seule n'est une mention qu'avec son point");
    while (k < jetons.size() && jetons[k].fin_car <= m.debut) ++k;
    std::size_t dernier = k;
    for (std::size_t t = k; t < jetons.size() && jetons[t].debut_car < m.fin; ++t) dernier = t;
    const bool floue = m.methode == fuzz::m::MethodeAppariement::Phonetique ||
                       m.methode == fuzz::m::MethodeAppariement::Approchee;
    if (floue && dernier > k && dernier < jetons.size()) {
      const std::string cle = g::normaliser_agressif(
          std::string_view(r.texte).substr(jetons[dernier].debut_octet, jetons[dernier].fin_octet - jetons[dernier].debut_octet));
      fuzz::exiger(!g::est_particule_nominale(cle), "une mention approchée ne finit pas par une particule");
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
