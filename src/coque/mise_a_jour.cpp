/*
 * Turns the texts of an update into checked values and decides whether they can be accepted; curl
 * serves here only to split URLs, not to transfer anything. lire_origine yields the Origine that
 * lire_manifeste needs to check the download address, while lire_cle_publique and lire_signature
 * yield the two inputs of verifier. lire_version and precede read and order versions. The
 * functions share no state, and bad input comes back as an empty optional, false or a French
 * sentence.
 */
#include "mise_a_jour.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "pseudonymisation/src/json.hpp"

namespace coque::mise_a_jour {

namespace {

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

bool est_numerique(std::string_view t) { return !t.empty() && std::ranges::all_of(t, est_chiffre); }

std::optional<std::uint64_t> lire_nombre(std::string_view t) {
  // A leading zero is refused unless the number is exactly "0", so "0" passes and "01" does not. A
  // value too large for 64 bits fails in from_chars and also gives nullopt.
  if (!est_numerique(t) || (t.size() > 1 && t[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc{} || fin != t.data() + t.size()) return std::nullopt;
  return n;
}

// Empty pieces are kept, so "1.2." gives "1", "2" and "", and an empty text gives one empty piece;
// callers rely on this to detect missing parts. The pieces are views into texte, which must
// outlive them.
std::vector<std::string_view> couper(std::string_view texte, char separateur) {
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  while (true) {
    const auto pos = texte.find(separateur, debut);
    morceaux.push_back(texte.substr(debut, pos == std::string_view::npos ? std::string_view::npos : pos - debut));
    if (pos == std::string_view::npos) return morceaux;
    debut = pos + 1;
  }
}

// Checks the dot-separated identifiers after '-' or '+'. The leading zero rule applies to
// pre-versions only: "rc.01" is refused there, yet "01" is fine as build metadata.
bool identifiants_valides(std::string_view texte, bool pre_version) {
  for (const auto id : couper(texte, '.')) {
    if (id.empty()) return false;
    for (const char c : id) {
      if (!(est_chiffre(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    // Un identifiant numérique de pré-version n'a pas de zéro de tête.
    if (pre_version && est_numerique(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

std::optional<std::vector<unsigned char>> depuis_base64(std::string_view texte) {
  // An upper bound on the decoded size, with 3 spare bytes for a last incomplete group: 5
  // characters reserve 6 bytes. The real length is set after decoding.
  std::vector<unsigned char> octets(texte.size() / 4 * 3 + 3);
  std::size_t longueur = 0;
  const char* fin = nullptr;
  // Because fin is passed, libsodium stops at the first invalid character and still reports
  // success. Comparing fin with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(octets.data(), octets.size(), texte.data(), texte.size(), nullptr, &longueur, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texte.data() + texte.size()) {
    return std::nullopt;
  }
  octets.resize(longueur);
  return octets;
}

// Les lignes d'un texte ; un saut de ligne final n'en fait pas une de plus.
std::vector<std::string_view> lignes(std::string_view texte) {
  // Only one final newline is dropped, so a text ending in two keeps an empty last line and fails
  // the exact line counts of the callers.
  if (texte.ends_with('\n')) texte.remove_suffix(1);
  auto morceaux = couper(texte, '\n');
  for (auto& l : morceaux) {
    if (l.ends_with('\r')) l.remove_suffix(1);
  }
  return morceaux;
}

constexpr std::string_view kCommentaireLibre = "untrusted comment: ";
constexpr std::string_view kCommentaireConfiance = "trusted comment: ";

}  // namespace

// --- Versions ---------------------------------------------------------------

std::optional<Version> lire_version(std::string_view texte) {
  std::string_view coeur = texte;
  // The '+' part is cut first because build metadata may itself contain '-'. For "1.2.3-rc.2+a-b",
  // "a-b" is checked and dropped, then "rc" and "2" become the pre-version and "1.2.3" remains for
  // the three numbers.
  if (const auto plus = coeur.find('+'); plus != std::string_view::npos) {
    if (!identifiants_valides(coeur.substr(plus + 1), false)) return std::nullopt;
    coeur = coeur.substr(0, plus);
  }
  Version v;
  if (const auto tiret = coeur.find('-'); tiret != std::string_view::npos) {
    const auto pre = coeur.substr(tiret + 1);
    if (!identifiants_valides(pre, true)) return std::nullopt;
    for (const auto id : couper(pre, '.')) v.pre_version.emplace_back(id);
    coeur = coeur.substr(0, tiret);
  }
  const auto nombres = couper(coeur, '.');
  if (nombres.size() != 3) return std::nullopt;
  const auto a = lire_nombre(nombres[0]);
  const auto b = lire_nombre(nombres[1]);
  const auto c = lire_nombre(nombres[2]);
  if (!a || !b || !c) return std::nullopt;
  v.majeure = *a;
  v.mineure = *b;
  v.correctif = *c;
  return v;
}

// A strict order: equal versions give false both ways. Build metadata plays no part, since Version
// does not keep it.
bool precede(const Version& a, const Version& b) {
  if (a.majeure != b.majeure) return a.majeure < b.majeure;
  if (a.mineure != b.mineure) return a.mineure < b.mineure;
  if (a.correctif != b.correctif) return a.correctif < b.correctif;
  // Une pré-version passe avant la version elle-même.
  if (a.pre_version.empty() || b.pre_version.empty()) return !a.pre_version.empty() && b.pre_version.empty();
  const std::size_t n = std::min(a.pre_version.size(), b.pre_version.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_version[i];
    const auto& y = b.pre_version[i];
    if (x == y) continue;
    const bool nx = est_numerique(x);
    const bool ny = est_numerique(y);
    // Numbers are compared as text, so their length cannot overflow anything: "9" precedes "10"
    // because it is shorter, and equal lengths compare digit by digit. This holds only because
    // lire_version refuses leading zeros.
    if (nx && ny) return x.size() != y.size() ? x.size() < y.size() : x < y;
    if (nx != ny) return nx;  // numérique avant alphanumérique
    return x < y;
  }
  // All shared identifiers are equal, so the shorter list comes first: "rc" precedes "rc.1".
  return a.pre_version.size() < b.pre_version.size();
}

// --- Clé et signature ---------------------------------------------------------

std::expected<CleMinisign, std::string> lire_cle_publique(std::string_view base64) {
  // Base64 is decoded twice: the outer layer gives a two-line text, whose second line gives the
  // binary key. That holds the letters "Ed", 8 bytes of identifier, then the key itself from
  // offset 10.
  const auto texte = depuis_base64(base64);
  if (!texte) return std::unexpected(std::string(kCleIllisible));
  const auto l = lignes(std::string_view(reinterpret_cast<const char*>(texte->data()), texte->size()));
  if (l.size() != 2 || !l[0].starts_with(kCommentaireLibre)) return std::unexpected(std::string(kCleIllisible));
  const auto octets = depuis_base64(l[1]);
  if (!octets || octets->size() != 2 + 8 + kTailleCle || (*octets)[0] != 'E' || (*octets)[1] != 'd') {
    return std::unexpected(std::string(kCleIllisible));
  }
  CleMinisign cle;
  std::copy_n(octets->begin() + 2, 8, cle.identifiant.begin());
  std::copy_n(octets->begin() + 10, kTailleCle, cle.cle.begin());
  return cle;
}

std::expected<SignatureMinisign, std::string> lire_signature(std::string_view texte) {
  const auto faux = std::unexpected(std::string(kSignatureFausse));
  const auto l = lignes(texte);
  if (l.size() != 4 || !l[0].starts_with(kCommentaireLibre) || !l[2].starts_with(kCommentaireConfiance)) return faux;
  const auto sig = depuis_base64(l[1]);
  const auto globale = depuis_base64(l[3]);
  if (!sig || sig->size() != 2 + 8 + kTailleSignature || !globale || globale->size() != kTailleSignature) return faux;
  SignatureMinisign s;
  if ((*sig)[0] != 'E') return faux;
  // The second letter selects what was signed: 'D' means a hash of the content, 'd' the content
  // itself. verifier must follow the same choice, so any other letter is refused.
  if ((*sig)[1] == 'D') {
    s.empreinte = true;
  } else if ((*sig)[1] != 'd') {
    return faux;
  }
  std::copy_n(sig->begin() + 2, 8, s.identifiant.begin());
  std::copy_n(sig->begin() + 10, kTailleSignature, s.signature.begin());
  s.commentaire_de_confiance = std::string(l[2].substr(kCommentaireConfiance.size()));
  std::copy(globale->begin(), globale->end(), s.signature_globale.begin());
  return s;
}

// Succeeds only if the key identifiers match and both signatures hold. It does not look at what
// the trusted comment says; it only proves that the comment was signed.
std::expected<void, std::string> verifier(const CleMinisign& cle, const SignatureMinisign& signature,
                                          std::span<const unsigned char> contenu) {
  const auto faux = std::unexpected(std::string(kSignatureFausse));
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return faux;
  if (cle.identifiant != signature.identifiant) return faux;
  int ok = -1;
  if (signature.empreinte) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> empreinte{};
    crypto_generichash(empreinte.data(), empreinte.size(), contenu.data(), contenu.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(signature.signature.data(), empreinte.data(), empreinte.size(), cle.cle.data());
  } else {
    ok = crypto_sign_verify_detached(signature.signature.data(), contenu.data(), contenu.size(), cle.cle.data());
  }
  if (ok != 0) return faux;
  // The global signature covers the raw signature bytes followed by the comment without its
  // prefix. This order must stay exact; it ties the comment to this signature, so one taken from
  // another release fails.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.commentaire_de_confiance;
  if (crypto_sign_verify_detached(signature.signature_globale.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  cle.cle.data()) != 0) {
    return faux;
  }
  return {};
}

std::string commentaire_attendu(std::string_view version) { return "calvendre-pseudo " + std::string(version); }

// --- La description publiée ------------------------------------------------------

namespace {

struct Url {
  std::string schema;
  std::string hote;
  unsigned port = 0;
  std::string chemin;
  bool utilisateur = false;
  bool requete = false;
  bool fragment = false;
};

std::optional<Url> decouper_url(std::string_view texte) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  // The explicit length 5 keeps the leading NUL in the search set. A NUL must be refused here
  // because c_str() below would end the URL at it, and curl would see a shorter address than the
  // caller.
  if (!h || texte.find_first_of(std::string_view("\0 \t\r\n", 5)) != std::string_view::npos) return std::nullopt;
  // Schemes unknown to curl still parse, which leaves the choice of scheme to the callers; both
  // accept https only.
  if (curl_url_set(h.get(), CURLUPART_URL, std::string(texte).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto partie = [&](CURLUPart p, unsigned drapeaux = 0) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(h.get(), p, &v, drapeaux) != CURLUE_OK || v == nullptr) return std::nullopt;
    std::string s = v;
    curl_free(v);
    return s;
  };
  Url u;
  const auto schema = partie(CURLUPART_SCHEME);
  const auto hote = partie(CURLUPART_HOST);
  // Without a written port, curl supplies the scheme's default, so https gives 443. An unknown
  // scheme with no port yields nothing and is refused.
  const auto port = partie(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!schema || !hote || !port) return std::nullopt;
  u.schema = *schema;
  u.hote = *hote;
  std::ranges::transform(u.schema, u.schema.begin(), [](unsigned char c) { return std::tolower(c); });
  std::ranges::transform(u.hote, u.hote.begin(), [](unsigned char c) { return std::tolower(c); });
  if (std::from_chars(port->data(), port->data() + port->size(), u.port).ec != std::errc{}) return std::nullopt;
  u.chemin = partie(CURLUPART_PATH).value_or("");
  u.utilisateur = partie(CURLUPART_USER).has_value() || partie(CURLUPART_PASSWORD).has_value();
  u.requete = partie(CURLUPART_QUERY).has_value();
  u.fragment = partie(CURLUPART_FRAGMENT).has_value();
  return u;
}

}  // namespace

std::expected<Origine, std::string> lire_origine(std::string_view texte) {
  const auto u = decouper_url(texte);
  if (!u || u->schema != "https" || u->hote.empty() || u->utilisateur || u->requete || u->fragment ||
      (u->chemin != "" && u->chemin != "/")) {
    return std::unexpected("l'adresse du serveur des mises à jour de cette version est invalide.");
  }
  return Origine{u->hote, u->port};
}

bool sur_l_origine(std::string_view url, const Origine& origine) {
  const auto u = decouper_url(url);
  return u && u->schema == "https" && !u->utilisateur && u->hote == origine.hote && u->port == origine.port;
}

std::expected<Manifeste, std::string> lire_manifeste(std::string_view texte, const Origine& origine) {
  namespace json = pseudonymisation::json;
  const std::string illisible = "la description de la mise à jour est illisible";
  // The size is tested before parsing, so an oversized text costs no analysis.
  if (texte.size() > kTailleMaxManifeste) return std::unexpected(illisible + " : elle est trop longue.");
  const auto racine = json::analyser(texte);
  if (!racine) return std::unexpected(illisible + ".");
  const auto objet = json::Objet::ouvrir(*racine, "manifeste");
  if (!objet) return std::unexpected(illisible + ".");
  // The order of kCles fixes the indices read from valeurs below, so both must change together. An
  // unlisted key is refused, and each listed key must be present and hold a text.
  constexpr std::array<std::string_view, 5> kCles{"version", "notes", "pub_date", "url", "signature"};
  for (const auto& [cle, valeur] : racine->membres) {
    if (std::ranges::find(kCles, cle) == kCles.end()) return std::unexpected(illisible + ".");
  }
  std::array<std::string, 5> valeurs;
  for (std::size_t i = 0; i < kCles.size(); ++i) {
    const auto noeud = objet->requis(kCles[i]);
    if (!noeud) return std::unexpected(illisible + ".");
    const auto t = json::lire_texte(**noeud);
    if (!t) return std::unexpected(illisible + ".");
    valeurs[i] = *t;
  }
  Manifeste m;
  m.version = valeurs[0];
  m.notes = valeurs[1];
  m.date = valeurs[2];
  m.url = valeurs[3];
  m.signature = valeurs[4];
  const auto v = lire_version(m.version);
  if (!v) return std::unexpected(illisible + " : sa version n'est pas une version valide.");
  m.version_lue = *v;
  // The manifest is returned only if its download address is on the given origin. The date and
  // notes stay plain text, with no check of their form.
  if (!sur_l_origine(m.url, origine)) {
    return std::unexpected("l'adresse du téléchargement n'est pas sur le serveur des mises à jour : rien n'a été installé.");
  }
  return m;
}

}  // namespace coque::mise_a_jour
