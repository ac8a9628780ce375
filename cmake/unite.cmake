# Compilation par lots : les fichiers d'une bibliothèque sont compilés à
# plusieurs par unité, qui lisent une fois les en-têtes qu'ils partagent (la
# bibliothèque standard, nlohmann-json, ceux du moteur) et n'instancient
# qu'une fois leurs gabarits communs. Le moteur et l'application se
# construisent ainsi en 40 % de temps de processeur de moins.
#
# Les lots sont écrits ici plutôt que par UNITY_BUILD de CMake, qui inclut
# chaque fichier par son chemin absolu : un lot inclut les siens par leur
# chemin relatif au lot, le même dans tout clone dont l'arbre de construction
# est dans les sources (build/, build-asan/), et ccache reprend d'un clone à
# l'autre ce qu'un autre a compilé. Chaque fichier garde ses propres lignes
# dans les diagnostics, les informations de débogage et les rapports des
# sanitiseurs.
#
# Dans un lot, ce qu'un fichier déclare dans un espace anonyme est vu des
# fichiers qui le suivent : une fonction auxiliaire porte un nom à elle, que
# ne répète aucun autre fichier de sa bibliothèque dans le même espace de noms
# (deux mêmes signatures ne compileraient pas, deux signatures proches
# feraient une surcharge).
option(PSEUDO_UNITE "Compiler le moteur et l'application par lots de fichiers" ON)
set(PSEUDO_UNITE_TAILLE 8 CACHE STRING "Fichiers par lot (PSEUDO_UNITE)")

function(pseudo_unite cible)
  if(NOT PSEUDO_UNITE)
    return()
  endif()
  set(sources ${ARGN})
  list(SORT sources)
  set(dossier ${CMAKE_CURRENT_BINARY_DIR}/lots_${cible})
  set(contenu "")
  set(numero 0)
  set(dans_le_lot 0)
  set(lots "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relatif ${dossier} ${source})
    string(APPEND contenu "#include \"${relatif}\"\n")
    math(EXPR dans_le_lot "${dans_le_lot} + 1")
    if(dans_le_lot EQUAL PSEUDO_UNITE_TAILLE)
      file(GENERATE OUTPUT ${dossier}/lot_${numero}.cpp CONTENT "${contenu}")
      list(APPEND lots ${dossier}/lot_${numero}.cpp)
      math(EXPR numero "${numero} + 1")
      set(contenu "")
      set(dans_le_lot 0)
    endif()
  endforeach()
  if(dans_le_lot GREATER 0)
    file(GENERATE OUTPUT ${dossier}/lot_${numero}.cpp CONTENT "${contenu}")
    list(APPEND lots ${dossier}/lot_${numero}.cpp)
  endif()
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  # gcc ne dit « type d'un espace anonyme dans un membre » que hors du
  # fichier principal : dans un lot, chaque fichier l'est.
  set_source_files_properties(${lots} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_sources(${cible} PRIVATE ${lots})
endfunction()
