// Le résolveur de l'origine de la page, sur le paquet de la page d'essai :
// chaque adresse donne le bon fichier, du bon type, et seul le HTML porte la
// politique de contenu.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "page_essai.h"
#include "ressources.hpp"

namespace {

using coque::ressources::resoudre;

// Tests how an address becomes a file of the page's package. resoudre receives an address and a
// predicate saying whether a key exists, tries candidate keys in order and returns the key, type
// and policy flag. dans_le_paquet is the predicate over the real package; two tests pass lambdas
// instead, to record the attempts or to deny every key. The other tests cover the origin check,
// the exact policy text and the bytes stored in the package.
bool dans_le_paquet(std::string_view cle) {
  // A string_view need not end with NUL, so the key is copied into a string that lasts until the
  // call returns.
  GBytes* octets = g_resource_lookup_data(page_essai_paquet(), std::string(cle).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (octets == nullptr) return false;
  // The lookup hands over a reference, released here since only existence matters.
  g_bytes_unref(octets);
  return true;
}

struct Cas {
  const char* adresse;
  const char* cle;
  const char* type;
};

TEST(Resolveur, ChaqueAdresseDonneSonFichier) {
  // The query and fragment are dropped and %2E becomes a dot before the lookup. A path that names
  // nothing falls back to the page: /aide has no file, while /notice finds /notice.html and /guide
  // finds /guide/index.html. Other origins get the page too, not an error.
  const Cas cas[] = {
      {"calvendre://localhost", "/index.html", "text/html"},
      {"calvendre://localhost/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"calvendre://localhost/index.html", "/index.html", "text/html"},
      {"calvendre://localhost/index%2Ehtml", "/index.html", "text/html"},
      {"calvendre://localhost/index%2ehtml", "/index.html", "text/html"},
      {"calvendre://localhost/aide", "/index.html", "text/html"},
      {"calvendre://localhost/assets/", "/index.html", "text/html"},
      {"calvendre://localhost/notice", "/notice.html", "text/html"},
      {"calvendre://localhost/guide", "/guide/index.html", "text/html"},
      {"calvendre://localhost/guide/", "/guide/index.html", "text/html"},
      {"calvendre://localhost/assets/essai.css?v=2#x", "/assets/essai.css", "text/css"},
      {"calvendre://localhost/assets/essai.js#fin", "/assets/essai.js", "text/javascript"},
      {"calvendre://localhost/assets/essai%2Ejs", "/assets/essai.js", "text/javascript"},
      {"calvendre://localhost/fichier.bin", "/fichier.bin", "application/octet-stream"},
      // Un %C3 seul n'est pas de l'UTF-8 : U+FFFD, qui ne nomme rien.
      {"calvendre://localhost/assets/essai%C3.js", "/index.html", "text/html"},
      {"calvendre://localhost/%FF%FE", "/index.html", "text/html"},
      // Un % sans ses deux chiffres reste un %.
      {"calvendre://localhost/assets/essai.js%", "/index.html", "text/html"},
      // Une autre origine ne donne que la page.
      {"calvendre://localhost.exemple/assets/essai.js", "/index.html", "text/html"},
      {"http://localhost/assets/essai.js", "/index.html", "text/html"},
      // Le paquet n'a pas de dossiers remontants.
      {"calvendre://localhost/assets/../index.html", "/index.html", "text/html"},
      {"calvendre://localhost/../../etc/passwd", "/index.html", "text/html"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.adresse);
    const auto r = resoudre(c.adresse, dans_le_paquet);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->cle, c.cle);
    EXPECT_EQ(r->type, c.type);
    // Wrapped in a string_view to compare the characters; == between two const char* would compare
    // addresses.
    EXPECT_EQ(r->politique, std::string_view(c.type) == "text/html");
  }
}

TEST(Resolveur, LesReplisSontEssayesDansLOrdre) {
  std::vector<std::string> essais;
  const auto r = resoudre("calvendre://localhost/aide", [&](std::string_view cle) {
    // Records each key and accepts only the last fallback, so all four attempts are seen: had an
    // earlier one been accepted, the list would be shorter.
    essais.emplace_back(cle);
    return cle == "/index.html";
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(essais, (std::vector<std::string>{"/aide", "/aide.html", "/aide/index.html", "/index.html"}));
}

TEST(Resolveur, SansLaPageRienNEstServi) {
  // With /index.html missing as well there is no last resort, so the result is empty rather than a
  // key that does not exist.
  EXPECT_FALSE(resoudre("calvendre://localhost/", [](std::string_view) { return false; }).has_value());
}

TEST(Resolveur, OrigineExacte) {
  using coque::ressources::est_de_l_origine;
  EXPECT_TRUE(est_de_l_origine("calvendre://localhost"));
  EXPECT_TRUE(est_de_l_origine("calvendre://localhost/"));
  EXPECT_TRUE(est_de_l_origine("calvendre://localhost/assets/x.js?v=1"));
  // These catch a loose comparison: a prefix test would accept :8080, .exemple and localhostx, and
  // a search would accept the data: URL.
  EXPECT_FALSE(est_de_l_origine("calvendre://localhost:8080/"));
  EXPECT_FALSE(est_de_l_origine("calvendre://localhost.exemple/"));
  EXPECT_FALSE(est_de_l_origine("calvendre://localhostx/"));
  EXPECT_FALSE(est_de_l_origine("calvendre://user@localhost/"));
  EXPECT_FALSE(est_de_l_origine("http://localhost/"));
  EXPECT_FALSE(est_de_l_origine("file:///index.html"));
  EXPECT_FALSE(est_de_l_origine("data:text/html,calvendre://localhost/"));
}

TEST(Resolveur, LaPolitiqueEstCelleDonnee) {
  EXPECT_EQ(coque::ressources::kPolitique,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'");
}

// Le paquet rend chaque fichier du dossier octet pour octet, sans compression.
TEST(Paquet, ChaqueFichierAPareilsOctets) {
  for (const char* relatif : {"index.html", "notice.html", "guide/index.html", "assets/essai.js", "assets/essai.css"}) {
    SCOPED_TRACE(relatif);
    std::ifstream f(std::string(COQUE_PAGE) + "/" + relatif, std::ios::binary);
    std::stringstream attendu;
    attendu << f.rdbuf();
    GBytes* octets = g_resource_lookup_data(page_essai_paquet(), (std::string("/") + relatif).c_str(),
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    ASSERT_NE(octets, nullptr);
    gsize taille = 0;
    const auto* donnees = static_cast<const char*>(g_bytes_get_data(octets, &taille));
    // Built with an explicit length so that zero bytes count; the copy is made while octets still
    // holds the memory.
    EXPECT_EQ(std::string(donnees, taille), attendu.str());
    g_bytes_unref(octets);
  }
}

}  // namespace
