# coque_paquet_ressources(NOM <nom> DOSSIER <dossier> [DEPENDS <fichiers>…])
#
# Fait de tous les fichiers de <dossier> (sous-dossiers compris) un paquet
# GResource, la bibliothèque statique <nom> à lier là où on s'en sert.
# Chaque fichier y est rangé sous « / » suivi de son chemin relatif
# (« /index.html », « /assets/x.js »), sans compression : la page est servie
# telle quelle. L'enregistrement est manuel (--manual-register) : rien n'est
# fait au chargement du programme ; `<nom>_paquet()`, déclaré dans l'en-tête
# « <nom>.h », enregistre le paquet à son premier appel et le rend.
#
# La liste des fichiers est relevée au moment de la construction : un dossier
# produit pendant la construction convient, pourvu que l'étape qui le produit
# soit donnée dans DEPENDS.
function(coque_paquet_ressources)
  cmake_parse_arguments(PAQUET "" "DOSSIER;NOM" "DEPENDS" ${ARGN})
  if(NOT PAQUET_DOSSIER OR NOT PAQUET_NOM)
    message(FATAL_ERROR "coque_paquet_ressources : DOSSIER et NOM sont requis")
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/description_ressources.cmake)
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  get_filename_component(dossier ${PAQUET_DOSSIER} ABSOLUTE)
  # Les fichiers déjà là au moment de la configuration : un changement de
  # leur contenu refait le paquet.
  file(GLOB_RECURSE fichiers CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dossier}/*)

  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/paquets/${PAQUET_NOM})
  file(MAKE_DIRECTORY ${sortie})
  file(CONFIGURE OUTPUT ${sortie}/${PAQUET_NOM}.h CONTENT
    "// Écrit par coque_paquet_ressources : le paquet « ${PAQUET_NOM} ».\n#pragma once\n#ifdef __cplusplus\nextern \"C\" {\n#endif\nstruct _GResource;\nstruct _GResource* ${PAQUET_NOM}_paquet(void);\n#ifdef __cplusplus\n}\n#endif\n")

  file(CONFIGURE OUTPUT ${sortie}/${PAQUET_NOM}_paquet.c CONTENT
    "#include <gio/gio.h>\n#include \"${PAQUET_NOM}.h\"\nvoid ${PAQUET_NOM}_register_resource(void);\nGResource* ${PAQUET_NOM}_get_resource(void);\nGResource* ${PAQUET_NOM}_paquet(void) {\n  static gsize fait = 0;\n  if (g_once_init_enter(&fait)) {\n    ${PAQUET_NOM}_register_resource();\n    g_once_init_leave(&fait, 1);\n  }\n  return ${PAQUET_NOM}_get_resource();\n}\n")

  add_custom_command(
    OUTPUT ${sortie}/${PAQUET_NOM}.c
    COMMAND ${CMAKE_COMMAND} -DDOSSIER=${dossier} -DDESCRIPTION=${sortie}/${PAQUET_NOM}.gresource.xml
            -P ${script}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register
            --c-name ${PAQUET_NOM} --sourcedir ${dossier}
            --target ${sortie}/${PAQUET_NOM}.c ${sortie}/${PAQUET_NOM}.gresource.xml
    DEPENDS ${fichiers} ${PAQUET_DEPENDS} ${script}
    COMMENT "Paquet de ressources ${PAQUET_NOM}"
    VERBATIM)
  add_library(${PAQUET_NOM} STATIC ${sortie}/${PAQUET_NOM}.c ${sortie}/${PAQUET_NOM}_paquet.c)
  target_include_directories(${PAQUET_NOM} PUBLIC ${sortie})
  pkg_check_modules(GIO_PAQUET REQUIRED IMPORTED_TARGET gio-2.0)
  target_link_libraries(${PAQUET_NOM} PUBLIC PkgConfig::GIO_PAQUET)
endfunction()
