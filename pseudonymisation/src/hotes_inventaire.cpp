// Inventaire des hôtes d'un texte source.
#include <map>
#include <optional>

#include "gazetteer/index.hpp"
#include "hotes.hpp"
#include "regex_fr.hpp"
#include "unicode.hpp"

namespace pseudonymisation::hotes {

namespace {

// Context kept on each side of a host in an extract, counted in characters, not bytes.
constexpr std::size_t kMarge = 28;

gazetteer::Gazetteer index_de(const modele::TableCorrespondance& table) {
  return gazetteer::Gazetteer::avec_seuils_et_brides(gazetteer::gazetteer_depuis_table(table), {}, {});
}

bool tout_lettres_ascii(std::string_view s) {
  for (char o : s) {
    if (!((o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z'))) return false;
  }
  return true;
}

// L'hôte entier, puis sans son dernier libellé quand c'est un domaine (ou
// des lettres), puis sans ses deux derniers s'il reste au moins six
// caractères. Une adresse IPv4 n'est essayée qu'entière.
std::vector<std::string> candidats(const std::string& h) {
  // « intranet.dupont.fr » gives itself, « intranet.dupont » and « intranet »; « mail.dupont.fr »
  // stops after « mail.dupont », since « mail » has only four characters.
  std::vector<std::string> c{h};
  const std::size_t dernier = h.rfind('.');
  if (dernier == std::string::npos) return c;
  if (!regex_fr::surface_est_hote(h) && !tout_lettres_ascii(std::string_view(h).substr(dernier + 1))) return c;
  const std::string sans = h.substr(0, dernier);
  c.push_back(sans);
  const std::size_t avant_dernier = sans.rfind('.');
  // Scalars are counted rather than bytes, so an accented letter weighs one.
  if (avant_dernier != std::string::npos && unicode::nombre_scalaires(std::string_view(h).substr(0, avant_dernier)) >= 6) {
    c.push_back(h.substr(0, avant_dernier));
  }
  return c;
}

std::optional<std::string> organisation_de(std::string_view hote, const gazetteer::Gazetteer& index,
                                           const modele::TableCorrespondance& table) {
  // Candidates go from longest to shortest and the first accepted one decides, so the fullest form
  // of the host wins.
  for (const std::string& candidat : candidats(regex_fr::hote_canonique(hote))) {
    const auto a = index.apparier(candidat);
    if (!a) continue;
    // An approximate match does not end the search: the next, shorter candidate still gets its
    // turn.
    if (a->methode != modele::MethodeAppariement::Exacte && a->methode != modele::MethodeAppariement::Normalisee) {
      continue;
    }
    // The index may return a code of another category; only an organisation entry is accepted,
    // otherwise the next candidate is tried.
    for (const auto& e : table.entrees) {
      if (e.code == a->code && e.categorie == modele::CategorieCorrespondance::Organisation) return e.code;
    }
  }
  return std::nullopt;
}

bool est_organisation(std::string_view hote, const gazetteer::Gazetteer& index,
                      const modele::TableCorrespondance& table) {
  return organisation_de(hote, index, table).has_value();
}

std::string extrait(std::u32string_view texte, std::size_t debut, std::size_t fin) {
  const std::size_t n = texte.size();
  // The test avoids an unsigned wrap near the start of the text: debut = 30 starts at 2 with a
  // leading ellipsis, debut = 28 starts at 0 without one.
  const std::size_t de = debut > kMarge ? debut - kMarge : 0;
  const std::size_t a = std::min(fin + kMarge, n);
  std::string s;
  if (debut > kMarge) s += "…";
  s += unicode::encoder(texte.substr(de, a - de));
  if (fin + kMarge < n) s += "…";
  return s;
}

}  // namespace

bool hote_est_organisation(std::string_view hote, const modele::TableCorrespondance& table) {
  // Builds a whole index for a single answer; for many hosts, build index_des_hotes once and call
  // organisation_de_l_hote.
  return est_organisation(hote, index_de(table), table);
}

gazetteer::Gazetteer index_des_hotes(const modele::TableCorrespondance& table) { return index_de(table); }

std::optional<std::string> organisation_de_l_hote(std::string_view hote, const gazetteer::Gazetteer& index,
                                                  const modele::TableCorrespondance& table) {
  return organisation_de(hote, index, table);
}

namespace {

// `fait` : l'index de l'appelant, ou nul pour le faire au premier hôte.
std::vector<HoteVu> inventorier(std::string_view texte, const modele::TableCorrespondance& table,
                                const gazetteer::Gazetteer* fait) {
  // The positions of each motif are used below as indices into the decoded text, so they count
  // characters.
  const auto [motifs, tronques] = regex_fr::detecter(texte);
  std::map<std::string, std::vector<std::string>> par_hote;
  // Un seul index pour tout l'inventaire : il ne dépend que de la table.
  std::optional<gazetteer::Gazetteer> propre;
  const gazetteer::Gazetteer* index = fait;
  std::u32string caracteres;
  bool lu = false;
  for (const auto& m : motifs) {
    if (m.nature != regex_fr::NatureMotif::Hote) continue;
    // Decoding and index building wait for the first host, so a text without any pays for neither.
    if (!lu) {
      // The pointer refers to the object held by propre, which lives until the function returns.
      if (index == nullptr) index = &propre.emplace(index_de(table));
      caracteres = unicode::decoder_valide(texte);
      lu = true;
    }
    // fin is clamped first and debut then clamped to it, so fin - debut cannot wrap.
    const std::size_t fin = std::min(m.fin, caracteres.size());
    const std::size_t debut = std::min(m.debut, fin);
    const std::string cle =
        regex_fr::hote_canonique(unicode::encoder(std::u32string_view(caracteres).substr(debut, fin - debut)));
    // This test must come before par_hote[cle], which would create an entry for a host that has to
    // be left out.
    if (est_organisation(cle, *index, table)) continue;
    auto& extraits = par_hote[cle];
    std::string e = extrait(caracteres, debut, fin);
    // Comparing with the front is enough, as at most two extracts are kept. The first is always
    // added, so no entry stays empty.
    if (extraits.size() < 2 && (extraits.empty() || extraits.front() != e)) extraits.push_back(std::move(e));
  }
  std::vector<HoteVu> hotes;
  hotes.reserve(par_hote.size());
  // The map iterates in byte order of its keys, which gives the promised sort. Keys are const and
  // are copied; the extracts are moved.
  for (auto& [hote, extraits] : par_hote) hotes.push_back({hote, std::move(extraits)});
  return hotes;
}

}  // namespace

std::vector<HoteVu> inventorier_hotes(std::string_view texte, const modele::TableCorrespondance& table) {
  return inventorier(texte, table, nullptr);
}

std::vector<HoteVu> inventorier_hotes(std::string_view texte, const modele::TableCorrespondance& table,
                                      const gazetteer::Gazetteer& index) {
  return inventorier(texte, table, &index);
}

}  // namespace pseudonymisation::hotes
