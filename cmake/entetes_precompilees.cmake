# En-têtes précompilés, pour clang seulement (l'arbre aux sanitiseurs) : la
# bibliothèque standard et nlohmann-json, que presque chaque unité du moteur
# inclut, y sont lus une fois par arbre ; GoogleTest et gmock en plus pour
# les unités des essais, qui se compilent ainsi en moitié moins de temps de
# processeur (huit unités tirées au hasard : 52 s sans, 27 s avec). Avec gcc 12, un en-tête précompilé
# de ces en-têtes (près de 150 Mo) ne faisait rien gagner, et ses
# diagnostics perdaient le statut d'en-tête système (faux avertissements
# -Warray-bounds de std::string) : gcc lit les en-têtes.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(PSEUDO_PCH_DEFAUT ON)
else()
  set(PSEUDO_PCH_DEFAUT OFF)
endif()
option(PSEUDO_PCH "Compiler le moteur avec un en-tête précompilé" ${PSEUDO_PCH_DEFAUT})

if(PSEUDO_PCH)
  add_library(pch_bibliotheques OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_vide.cpp)
  target_link_libraries(pch_bibliotheques PRIVATE nlohmann_json::nlohmann_json)
  # clang refuse un en-tête précompilé fait sous d'autres options (la
  # couverture du fuzzing, l'optimisation) que l'unité qui le lit : il a
  # celles des bibliothèques.
  pseudo_code_fuzz(pch_bibliotheques)
  target_precompile_headers(pch_bibliotheques PRIVATE
    <algorithm> <array> <cstddef> <cstdint> <expected> <filesystem> <functional>
    <map> <memory> <optional> <set> <span> <string> <string_view> <utility>
    <variant> <vector> <nlohmann/json.hpp>)
endif()

function(pseudo_pch_bibliotheque cible)
  if(PSEUDO_PCH)
    target_precompile_headers(${cible} REUSE_FROM pch_bibliotheques)
  endif()
endfunction()

# Celui des essais a leurs options à eux (-O0, sans la couverture du
# fuzzing) et leurs définitions : clang refuse un en-tête précompilé dont une
# macro de la ligne de commande diffère de l'unité qui le lit.
function(pseudo_pch_essai cible)
  if(NOT PSEUDO_PCH)
    return()
  endif()
  if(NOT TARGET pch_essais)
    add_library(pch_essais OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch_vide.cpp)
    target_link_libraries(pch_essais PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_compile_definitions(pch_essais PRIVATE PSEUDO_FIXTURES=kCheminFixturesMoteur
                               APP_FIXTURES=kCheminFixturesApplication)
    target_precompile_headers(pch_essais PRIVATE
      <algorithm> <array> <chrono> <cstddef> <cstdint> <expected> <filesystem> <fstream> <functional>
      <map> <memory> <optional> <set> <span> <sstream> <string> <string_view> <utility>
      <variant> <vector> <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${cible} REUSE_FROM pch_essais)
endfunction()
