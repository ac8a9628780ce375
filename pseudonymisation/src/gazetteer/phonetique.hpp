// Clé phonétique française d'un nom.
//
// code_phonetique rapproche les graphies françaises d'un même son
// (« dupont », « dupond » et « dupons » donnent « dup3 »). L'entrée attendue
// est une clé de normaliser_agressif ou un mot d'une telle clé : la fonction
// ne met pas en minuscules. Alphabet de la clé : lettres ASCII minuscules
// hors c, h, w, x, y, z ; « S » pour le son « ch » ; « 1 », « 2 », « 3 » pour
// les voyelles nasales. Le repli (clé entièrement rognée) rend les lettres
// et chiffres ASCII de l'entrée tels quels.
//
// Fonction pure, appelable de tout fil ; elle n'échoue jamais.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pseudonymisation::gazetteer {

std::string code_phonetique(std::string_view texte);

// La clé phonétique d'un texte qui grandit par la fin, sans refaire ce qui
// précède : chaque réécriture ne voit que quelques caractères devant elle ;
// chacune passe sur ce qui arrive et ne retient que le début d'un motif
// encore possible. `code_dans` rend exactement code_phonetique de la
// concaténation de tout ce qui a été ajouté ; la recherche de mentions s'en
// sert pour les soudures des fenêtres qui s'allongent depuis le même jeton.
class CodeCroissant {
 public:
  // Ajoute `texte` au bout (un morceau peut couper un caractère UTF-8).
  void ajouter(std::string_view texte);
  // Repart d'un texte vide, en gardant la place déjà prise.
  void recommencer();
  // La clé de tout le texte ajouté, dans `sortie` (dont la capacité est
  // réutilisée) ; l'état ne change pas.
  void code_dans(std::string& sortie) const;
  std::string code() const {
    std::string s;
    code_dans(s);
    return s;
  }

  // Ce qu'une réécriture retient : le début d'un motif (au plus trois
  // caractères, avec pour les nasales la lettre qui suit).
  struct Etage {
    std::array<char, 4> tampon{};
    std::uint8_t taille = 0;
  };
  static constexpr std::size_t kEtages = 26;  // 11 réécritures, les nasales, 14 réécritures

 private:
  std::array<Etage, kEtages> etages_{};
  std::string sortie_;            // sortie de la correspondance lettre à lettre
  std::string lettres_chiffres_;  // pour le repli
  bool lettre_vue_ = false;       // l'étape du filtre n'est pas vide
  char en_attente_ = 0;           // premier octet d'un « œ » ou d'un « æ »
};

// Les clés phonétiques de textes faits de morceaux qui reviennent, comme
// les jetons d'une recherche de mentions : ce qu'un morceau fait à un état
// des étages de CodeCroissant (ce qu'ils retiennent) n'est calculé qu'une
// fois, puis relu. Propre à un fil ; au-delà d'une borne, ce qui est appris
// n'est plus gardé.
class CodesParMorceaux {
  using Etages = std::array<CodeCroissant::Etage, CodeCroissant::kEtages>;

 public:
  static constexpr std::uint32_t kHorsMemoire = UINT32_MAX;

  // Un texte en cours : l'état de ses étages et ce qui en est déjà sorti.
  struct Texte {
    std::uint32_t etat = 0;  // 0 : rien de retenu ; kHorsMemoire : dans `etages`
    Etages etages{};
    bool lettre = false;     // au moins une lettre
    std::string sortie;

    void recommencer() {
      etat = 0;
      lettre = false;
      sortie.clear();
    }
  };

  CodesParMorceaux();

  // Ajoute `morceau` au bout de `t`. `id` le désigne : un même id désigne
  // toujours le même morceau, fait de caractères UTF-8 entiers.
  void ajouter(Texte& t, std::uint32_t id, std::string_view morceau);
  // code_phonetique de tout ce qui a été ajouté à `t`, dans `code` ;
  // `entier` : ce texte même, dont le repli reprend les lettres et chiffres.
  void code_dans(const Texte& t, std::string_view entier, std::string& code);
  // Un début de la clé que rien d'ajouté ensuite ne change, dans `sortie` :
  // la clé de tout texte qui prolonge celui de `t` commence par lui.
  static void debut_stable_dans(const Texte& t, std::string& sortie);

 private:
  struct Transition {
    std::uint32_t etat;
    std::uint32_t debut;  // de ce qui sort, dans sorties_
    std::uint32_t longueur;
    bool lettre;
  };
  std::uint32_t etat_de(const Etages& e);

  std::vector<Etages> etats_;
  std::unordered_map<std::string, std::uint32_t> par_contenu_;
  std::vector<std::string> fins_;  // ce que chaque état rend à la fin du texte
  std::vector<bool> fin_faite_;
  std::unordered_map<std::uint64_t, Transition> transitions_;
  std::string sorties_;
  std::string contenu_;  // tampon
};

}  // namespace pseudonymisation::gazetteer
