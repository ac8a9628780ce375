#include "ingestion/pdf.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ingestion/atelier.hpp"
#include "ingestion/plafond.hpp"

namespace pseudonymisation::ingestion {

namespace {

void ignorer_message_poppler(const std::string&, void*) {}

// Un mot de poppler et sa place sur la page.
struct MotPdf {
  std::string texte;
  double gauche = 0, haut = 0, droite = 0, bas = 0;
  bool espace_apres = true;
  bool droit = true;  // écrit à l'horizontale
};

std::vector<MotPdf> mots_de(const std::vector<poppler::text_box>& boites) {
  std::vector<MotPdf> mots;
  mots.reserve(boites.size());
  for (const auto& b : boites) {
    const auto utf8 = b.text().to_utf8();
    const poppler::rectf r = b.bbox();
    mots.push_back(MotPdf{std::string(utf8.data(), utf8.size()), r.x(), r.y(), r.x() + r.width(), r.y() + r.height(),
                          b.has_space_after(), b.rotation() == 0});
  }
  return mots;
}

// Une ligne du texte d'une page et sa place, prise aux mots de poppler.
struct LignePdf {
  std::size_t debut = 0;  // octet du texte de la page où la ligne commence
  bool vide = true;
  double gauche = 0, haut = 0, droite = 0, hauteur = 0;
  bool fin_de_phrase = false;
};

bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\v'; }

std::string sans_blancs(std::string_view s) {
  std::string r;
  for (const char c : s)
    if (!blanc_ascii(c)) r.push_back(c);
  return r;
}

// La ligne finit-elle comme finit une phrase ou une formule (« Monsieur, ») ?
bool finit_une_phrase(std::string_view ligne) {
  while (!ligne.empty() && blanc_ascii(ligne.back())) ligne.remove_suffix(1);
  if (ligne.empty()) return false;
  for (const std::string_view fin : {".", "!", "?", ":", ";", ",", ")", "\"", "»", "…"})
    if (ligne.ends_with(fin)) return true;
  return false;
}

// Le texte d'une page, une ligne blanche ajoutée où commence un paragraphe
// que poppler n'a pas séparé : après un écart vertical plus grand que
// l'interligne, ou devant une première ligne en retrait qui suit une fin de
// phrase ou une ligne courte. Les lignes sont retrouvées dans les mots de
// poppler ; si elles ne s'y retrouvent pas toutes, le texte reste tel quel.
std::string marquer_paragraphes(std::string texte, const std::vector<MotPdf>& mots) {
  std::vector<LignePdf> lignes;
  std::size_t m = 0;
  std::size_t pos = 0;
  while (pos < texte.size()) {
    std::size_t lf = texte.find('\n', pos);
    if (lf == std::string::npos) lf = texte.size();
    const std::string_view ligne = std::string_view(texte).substr(pos, lf - pos);
    LignePdf l;
    l.debut = pos;
    const std::string attendu = sans_blancs(ligne);
    if (!attendu.empty()) {
      std::string lu;
      bool premier = true;
      while (lu.size() < attendu.size() && m < mots.size()) {
        const MotPdf& mot = mots[m];
        lu += sans_blancs(mot.texte);
        if (premier) {
          l.gauche = mot.gauche;
          l.haut = mot.haut;
          l.droite = mot.droite;
          l.hauteur = mot.bas - mot.haut;
          premier = false;
        } else {
          l.gauche = std::min(l.gauche, mot.gauche);
          l.droite = std::max(l.droite, mot.droite);
          l.hauteur = std::max(l.hauteur, mot.bas - mot.haut);
        }
        ++m;
      }
      if (lu != attendu || l.hauteur <= 0) return texte;
      l.vide = false;
      l.fin_de_phrase = finit_une_phrase(ligne);
    }
    lignes.push_back(l);
    pos = lf + 1;
  }
  // Au-delà, la page n'est pas une lettre et le calcul de l'interligne
  // coûterait le carré de ses lignes.
  constexpr std::size_t kLignesMax = 4000;
  if (m != mots.size() || lignes.size() > kLignesMax) return texte;

  // Deux lignes voisines, la seconde sous la première : leur pas.
  const auto pas = [&](std::size_t j) { return lignes[j].haut - lignes[j - 1].haut; };
  const auto voisines = [&](std::size_t j) {
    return j > 0 && j < lignes.size() && !lignes[j].vide && !lignes[j - 1].vide && pas(j) > 0;
  };
  const auto meme_corps = [&](std::size_t a, std::size_t b) {
    return std::abs(lignes[a].hauteur - lignes[b].hauteur) <= 0.1 * lignes[b].hauteur;
  };
  // L'interligne d'un corps : le plus petit pas entre deux lignes de ce corps.
  const auto interligne = [&](std::size_t j) {
    double ref = pas(j);
    for (std::size_t k = 1; k < lignes.size(); ++k)
      if (voisines(k) && meme_corps(k, j) && meme_corps(k - 1, j) && pas(k) >= 0.5 * lignes[j].hauteur)
        ref = std::min(ref, pas(k));
    return ref;
  };
  double droite_max = 0;
  for (const auto& l : lignes)
    if (!l.vide) droite_max = std::max(droite_max, l.droite);

  std::vector<std::size_t> coupures;
  for (std::size_t j = 1; j < lignes.size(); ++j) {
    if (!voisines(j)) continue;
    const LignePdf& l = lignes[j];
    const LignePdf& avant = lignes[j - 1];
    const double ref = interligne(j);
    if (pas(j) > 1.3 * ref) {
      coupures.push_back(l.debut);
      continue;
    }
    const double retrait = 0.5 * l.hauteur;
    const bool en_retrait = l.gauche - avant.gauche > retrait;
    const bool suite_a_gauche = !voisines(j + 1) || lignes[j + 1].gauche < l.gauche - retrait;
    const bool avant_finit = avant.fin_de_phrase || avant.droite < droite_max - 2 * avant.hauteur;
    if (en_retrait && suite_a_gauche && avant_finit) coupures.push_back(l.debut);
  }
  if (coupures.empty()) return texte;
  std::string marque;
  marque.reserve(texte.size() + coupures.size());
  std::size_t depuis = 0;
  for (const std::size_t c : coupures) {
    marque.append(texte, depuis, c - depuis);
    marque.push_back('\n');
    depuis = c;
  }
  marque.append(texte, depuis);
  return marque;
}

// Une page en colonnes se lit colonne par colonne : la page est coupée
// récursivement à ses blancs, d'abord à une gouttière qu'aucun mot ne
// traverse et que bordent au moins trois lignes de chaque côté, sinon au
// plus large blanc entre deux lignes (le plus haut à égalité). Sans
// gouttière, rien ne change : l'ordre de poppler reste. Poppler, lui, lit
// une page en colonnes par blocs d'une colonne à l'autre et coupe un
// paragraphe au pied de la première colonne.
struct PageEnColonnes {
  std::string texte;
  std::vector<MotPdf> mots;  // dans l'ordre du texte
};

class LectureEnColonnes {
 public:
  explicit LectureEnColonnes(const std::vector<MotPdf>& mots) : mots_(mots) {
    std::vector<double> hauteurs;
    for (const auto& m : mots) hauteurs.push_back(m.bas - m.haut);
    std::ranges::sort(hauteurs);
    hauteur_ = hauteurs.empty() ? 0 : hauteurs[hauteurs.size() / 2];
  }

  std::optional<PageEnColonnes> lire() {
    // Au-delà, la page n'est pas un texte courant et la découpe coûterait
    // le carré de ses mots.
    constexpr std::size_t kMotsMax = 5000;
    if (mots_.empty() || mots_.size() > kMotsMax || hauteur_ <= 0) return std::nullopt;
    for (const auto& m : mots_)
      if (!m.droit || !(m.bas > m.haut) || !(m.droite >= m.gauche)) return std::nullopt;
    std::vector<std::size_t> tous(mots_.size());
    for (std::size_t i = 0; i < tous.size(); ++i) tous[i] = i;
    decouper(std::move(tous));
    if (!colonnes_ || trop_) return std::nullopt;
    PageEnColonnes page;
    for (const auto& ligne : lignes_) {
      for (std::size_t k = 0; k < ligne.size(); ++k) {
        const MotPdf& mot = mots_[ligne[k]];
        if (k > 0) {
          const MotPdf& avant = mots_[ligne[k - 1]];
          if (avant.espace_apres || mot.gauche - avant.droite > 0.15 * hauteur_) page.texte += ' ';
        }
        page.texte += mot.texte;
        page.mots.push_back(mot);
      }
      page.texte += '\n';
    }
    return page;
  }

 private:
  // Les blancs d'une projection sur un axe : (début, fin) des intervalles
  // qu'aucun mot ne couvre, entre le premier et le dernier mot.
  static std::vector<std::pair<double, double>> blancs(std::vector<std::pair<double, double>> portees) {
    std::ranges::sort(portees);
    std::vector<std::pair<double, double>> r;
    double fin = portees.front().second;
    for (const auto& [a, b] : portees) {
      if (a > fin) r.emplace_back(fin, a);
      fin = std::max(fin, b);
    }
    return r;
  }

  // Les lignes d'un ensemble de mots, rangées de haut en bas, chacune de
  // gauche à droite : un mot dont le milieu tombe à moins d'une demi-hauteur
  // de celui du premier mot de la ligne en est.
  std::vector<std::vector<std::size_t>> lignes_de(std::vector<std::size_t> zone) const {
    const auto milieu = [&](std::size_t i) { return (mots_[i].haut + mots_[i].bas) / 2; };
    std::ranges::stable_sort(zone, [&](std::size_t a, std::size_t b) { return milieu(a) < milieu(b); });
    std::vector<std::vector<std::size_t>> lignes;
    double repere = 0;
    for (const std::size_t i : zone) {
      if (lignes.empty() || milieu(i) - repere > 0.5 * hauteur_) {
        lignes.emplace_back();
        repere = milieu(i);
      }
      lignes.back().push_back(i);
    }
    for (auto& l : lignes)
      std::ranges::stable_sort(l, [&](std::size_t a, std::size_t b) { return mots_[a].gauche < mots_[b].gauche; });
    return lignes;
  }

  void decouper(std::vector<std::size_t> zone) {
    if (++noeuds_ > 4 * mots_.size() + 8) {
      trop_ = true;
      return;
    }
    std::vector<std::pair<double, double>> en_x, en_y;
    for (const std::size_t i : zone) {
      en_x.emplace_back(mots_[i].gauche, mots_[i].droite);
      en_y.emplace_back(mots_[i].haut, mots_[i].bas);
    }
    // La gouttière la plus large, bordée de trois lignes de chaque côté.
    std::optional<double> gouttiere;
    double largeur = 0;
    for (const auto& [a, b] : blancs(en_x)) {
      if (b - a < 0.8 * hauteur_ || b - a <= largeur) continue;
      std::vector<std::size_t> gauche, droite;
      for (const std::size_t i : zone) (mots_[i].droite <= a ? gauche : droite).push_back(i);
      if (lignes_de(gauche).size() >= 3 && lignes_de(droite).size() >= 3) {
        gouttiere = (a + b) / 2;
        largeur = b - a;
      }
    }
    if (gouttiere) {
      colonnes_ = true;
      std::vector<std::size_t> gauche, droite;
      for (const std::size_t i : zone) (mots_[i].droite <= *gouttiere ? gauche : droite).push_back(i);
      decouper(std::move(gauche));
      decouper(std::move(droite));
      return;
    }
    std::optional<double> coupe;
    largeur = 0;
    for (const auto& [a, b] : blancs(en_y))
      if (b - a > largeur) {
        coupe = (a + b) / 2;
        largeur = b - a;
      }
    if (!coupe) {
      for (auto& l : lignes_de(std::move(zone))) lignes_.push_back(std::move(l));
      return;
    }
    std::vector<std::size_t> dessus, dessous;
    for (const std::size_t i : zone) (mots_[i].bas <= *coupe ? dessus : dessous).push_back(i);
    decouper(std::move(dessus));
    decouper(std::move(dessous));
  }

  const std::vector<MotPdf>& mots_;
  double hauteur_ = 0;
  bool colonnes_ = false;
  bool trop_ = false;
  std::size_t noeuds_ = 0;
  std::vector<std::vector<std::size_t>> lignes_;
};

Resultat<std::string> extraire_avec_poppler(std::string_view octets) {
  poppler::set_debug_error_function(ignorer_message_poppler, nullptr);
  if (octets.size() > static_cast<std::size_t>(INT_MAX))
    return echec(Erreur::lecture_source("PDF : fichier trop grand pour l'extracteur"));
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(octets.data(), static_cast<int>(octets.size())));
  if (!doc) return echec(Erreur::lecture_source("PDF : structure illisible ou endommagée"));
  if (doc->is_locked()) return echec(Erreur::lecture_source("PDF : document protégé par un mot de passe"));
  std::string texte;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string brut(utf8.data(), utf8.size());
    std::vector<MotPdf> mots = mots_de(page->text_list());
    if (auto en_colonnes = LectureEnColonnes(mots).lire()) {
      brut = std::move(en_colonnes->texte);
      mots = std::move(en_colonnes->mots);
    }
    const std::string de_la_page = marquer_paragraphes(std::move(brut), mots);
    // Une page suit la précédente à la ligne, sans ligne blanche : un
    // paragraphe, un nom ou un numéro coupés par la fin de page restent d'un
    // tenant.
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\f')) texte.pop_back();
    if (!texte.empty()) texte += '\n';
    texte += de_la_page;
    if (texte.size() > PLAFOND_OCTETS)
      return echec(Erreur::lecture_source("PDF : plus de " + std::to_string(PLAFOND_OCTETS) +
                                          " octets décompressés — fichier refusé (bombe de décompression probable)"));
  }
  return texte;
}

}  // namespace

namespace {
thread_local std::function<bool()> arret_du_fil;
}  // namespace

PorteeArret::PorteeArret(std::function<bool()> arret) : precedent_(std::move(arret_du_fil)) {
  arret_du_fil = std::move(arret);
}

PorteeArret::~PorteeArret() { arret_du_fil = std::move(precedent_); }

bool arret_demande() { return arret_du_fil && arret_du_fil(); }

std::function<bool()> arret_du_fil_courant() { return arret_du_fil; }

Resultat<std::string> executer_isole(TravailIsole travail, std::string_view entree, std::uint64_t parametre,
                                     std::chrono::milliseconds delai, std::string_view interruption) {
  return executer_isole(travail, entree, parametre, delai, interruption, std::chrono::seconds{0}, interruption);
}

namespace {

// Un essai : l'enfant né de l'atelier si `par_l_atelier` et s'il peut
// servir, sinon de ce processus. `rejouer` : l'atelier s'est perdu pendant
// l'essai (l'enfant est mort avec lui), rien n'est su du travail.
Resultat<std::string> executer_une_fois(TravailIsole travail, std::string_view entree, std::uint64_t parametre,
                                        std::chrono::milliseconds delai, std::string_view interruption,
                                        std::chrono::seconds calcul, std::string_view trop_long, bool par_l_atelier,
                                        bool& rejouer) {
  rejouer = false;
  const auto interrompu = [interruption] { return echec(Erreur::lecture_source(std::string(interruption))); };
  std::optional<atelier::Enfant> de_l_atelier;
  if (par_l_atelier) de_l_atelier = atelier::lancer(travail, entree, parametre, calcul);
  int lecture = -1;
  pid_t enfant = -1;
  if (de_l_atelier) {
    lecture = de_l_atelier->resultat;
  } else {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return interrompu();
    enfant = ::fork();
    if (enfant < 0) {
      ::close(tube[0]);
      ::close(tube[1]);
      return interrompu();
    }
    if (enfant == 0) {
      ::close(tube[0]);
      atelier::vivre_enfant(tube[1], [&] { return travail(entree, parametre); }, calcul);
    }
    ::close(tube[1]);
    lecture = tube[0];
  }

  const auto echeance = std::chrono::steady_clock::now() + delai;
  std::string recu;
  constexpr std::size_t kEntete = 9;
  const std::size_t maximum = kEntete + PLAFOND_OCTETS;
  bool complet = false;
  bool abandon = false;
  bool arrete = false;
  char tampon[1 << 16];
  // L'attente se coupe en dixièmes de seconde pour lire l'arrêt demandé.
  constexpr long long kPasArret = 100;
  while (true) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
    if (reste.count() <= 0) {
      abandon = true;
      break;
    }
    if (arret_demande()) {
      abandon = arrete = true;
      break;
    }
    pollfd p{lecture, POLLIN, 0};
    const int pret = ::poll(&p, 1, static_cast<int>(std::min<long long>(reste.count(), kPasArret)));
    if (pret < 0) {
      if (errno == EINTR) continue;
      abandon = true;
      break;
    }
    if (pret == 0) continue;
    const ssize_t n = ::read(lecture, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      abandon = true;
      break;
    }
    if (n == 0) {
      complet = true;
      break;
    }
    if (recu.size() + static_cast<std::size_t>(n) > maximum) {
      abandon = true;
      break;
    }
    recu.append(tampon, static_cast<std::size_t>(n));
  }
  int statut = 0;
  std::chrono::microseconds use{0};
  if (de_l_atelier) {
    if (abandon) {
      atelier::abandonner(*de_l_atelier);
    } else {
      // Le tube est fini : l'enfant sort, et l'atelier le dit aussitôt.
      const auto fin = atelier::attendre(*de_l_atelier, std::chrono::steady_clock::now() + std::chrono::seconds{30});
      if (!fin) {
        rejouer = true;
        return interrompu();
      }
      statut = fin->statut;
      use = fin->calcul;
    }
  } else {
    ::close(lecture);
    if (abandon) ::kill(enfant, SIGKILL);
    rusage usage{};
    while (::wait4(enfant, &statut, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto duree = [](const timeval& t) {
      return std::chrono::seconds{t.tv_sec} + std::chrono::microseconds{t.tv_usec};
    };
    use = duree(usage.ru_utime) + duree(usage.ru_stime);
  }
  // Sorti par sa borne de calcul, ou tué par la borne dure après avoir usé
  // l'essentiel de sa borne (le noyau et `wait4` ne comptent pas tout à
  // fait de même) : c'est la borne de calcul qui l'a arrêté.
  const bool sortie_de_calcul = WIFEXITED(statut) && WEXITSTATUS(statut) == atelier::kSortieCalculEpuise;
  const bool tue_apres_calcul = WIFSIGNALED(statut) && use * 10 >= calcul * 9;
  if (arrete) return echec(Erreur::lecture_source("lecture interrompue : arrêt demandé."));
  if (calcul.count() > 0 && !abandon && (sortie_de_calcul || tue_apres_calcul))
    return echec(Erreur::lecture_source(std::string(trop_long)));
  if (abandon || !complet || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0 || recu.size() < kEntete)
    return interrompu();
  std::uint64_t taille = 0;
  std::memcpy(&taille, recu.data() + 1, sizeof taille);
  if (taille != recu.size() - kEntete) return interrompu();
  const char genre = recu[0];
  recu.erase(0, kEntete);
  if (genre == 'T') return recu;
  if (genre == 'E') return echec(Erreur::lecture_source(std::move(recu)));
  return interrompu();
}

}  // namespace

Resultat<std::string> executer_isole(TravailIsole travail, std::string_view entree, std::uint64_t parametre,
                                     std::chrono::milliseconds delai, std::string_view interruption,
                                     std::chrono::seconds calcul, std::string_view trop_long) {
  bool rejouer = false;
  auto r = executer_une_fois(travail, entree, parametre, delai, interruption, calcul, trop_long, true, rejouer);
  // L'atelier mort sous un enfant : le travail se refait, l'enfant né ici.
  if (rejouer) r = executer_une_fois(travail, entree, parametre, delai, interruption, calcul, trop_long, false, rejouer);
  return r;
}

Resultat<std::string> texte_depuis_pdf(std::string_view octets) {
  const std::size_t zone = std::min(octets.size(), ZONE_ENTETE_PDF + 4);
  if (octets.substr(0, zone).find("%PDF-") == std::string_view::npos)
    return echec(Erreur::lecture_source("fichier qui n'est pas un PDF (en-tête %PDF- absent)"));
  return executer_isole([](std::string_view entree, std::uint64_t) { return extraire_avec_poppler(entree); }, octets, 0,
                        DELAI_EXTRACTION_PDF);
}

}  // namespace pseudonymisation::ingestion
