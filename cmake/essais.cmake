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

# Des chemins de l'arbre (programmes construits, fichiers des sources) pour
# une cible d'essai : NOM=valeur devient -DNOM=kChemin_NOM, une variable d'un
# petit fichier écrit par CMake pour cette cible, déclarée par un en-tête
# sans chemin. Les unités de la cible ne portent aucun chemin absolu, et
# ccache les reprend d'un clone à l'autre.
function(pseudo_chemins_cible cible)
  set(dossier ${CMAKE_CURRENT_BINARY_DIR}/chemins_${cible})
  set(declarations "// Écrit par CMake (cmake/essais.cmake) : ne pas modifier.\n#pragma once\n")
  set(definitions "// Écrit par CMake (cmake/essais.cmake) : ne pas modifier.\n#include \"chemins_${cible}.hpp\"\n")
  foreach(paire IN LISTS ARGN)
    string(FIND "${paire}" "=" egal)
    string(SUBSTRING "${paire}" 0 ${egal} nom)
    math(EXPR debut "${egal} + 1")
    string(SUBSTRING "${paire}" ${debut} -1 valeur)
    string(APPEND declarations "extern const char* const kChemin_${nom};\n")
    string(APPEND definitions "const char* const kChemin_${nom} = \"${valeur}\";\n")
    target_compile_definitions(${cible} PRIVATE ${nom}=kChemin_${nom})
  endforeach()
  file(GENERATE OUTPUT ${dossier}/chemins_${cible}.hpp CONTENT "${declarations}")
  file(GENERATE OUTPUT ${dossier}/chemins_${cible}.cpp CONTENT "${definitions}")
  target_sources(${cible} PRIVATE ${dossier}/chemins_${cible}.cpp)
  target_compile_options(${cible} PRIVATE "SHELL:-include ${dossier}/chemins_${cible}.hpp")
endfunction()
