# Les chemins des fixtures, passés aux essais sans être écrits dans leurs
# unités (voir chemins_essais.hpp) : PSEUDO_FIXTURES et APP_FIXTURES nomment
# des variables définies par un seul fichier de l'arbre.
set(PSEUDO_CHEMINS_ESSAIS_ENTETE ${CMAKE_CURRENT_LIST_DIR}/chemins_essais.hpp)
set(PSEUDO_FIXTURES_MOTEUR ${PROJECT_SOURCE_DIR}/pseudonymisation/tests/fixtures)
set(PSEUDO_FIXTURES_APPLICATION ${PROJECT_SOURCE_DIR}/tests/fixtures)
configure_file(${CMAKE_CURRENT_LIST_DIR}/chemins_essais.cpp.in ${PROJECT_BINARY_DIR}/chemins_essais.cpp @ONLY)

function(pseudo_chemins_essais cible)
  if(NOT TARGET chemins_essais)
    add_library(chemins_essais OBJECT ${PROJECT_BINARY_DIR}/chemins_essais.cpp)
  endif()
  target_sources(${cible} PRIVATE $<TARGET_OBJECTS:chemins_essais>)
  target_compile_options(${cible} PRIVATE "SHELL:-include ${PSEUDO_CHEMINS_ESSAIS_ENTETE}")
  target_compile_definitions(${cible} PRIVATE PSEUDO_FIXTURES=kCheminFixturesMoteur
                             APP_FIXTURES=kCheminFixturesApplication)
endfunction()

# Le code des essais eux-mêmes (pas celui du moteur ni de l'application, qui
# reste au niveau de son arbre) à -O1 dans un arbre optimisé : une unité
# d'essai coûte surtout à la génération du code des corps de TEST, que -O2
# rend un tiers plus chère sans rien changer à ce qui est essayé.
function(pseudo_options_essai cible)
  target_compile_options(${cible} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()
