// Les dossiers des fixtures des essais. Les chemins eux-mêmes sont écrits par
// CMake dans chemins_essais.cpp, un petit fichier de chaque arbre : les
// unités d'essai ne portent aucun chemin absolu, et ccache reprend leurs
// objets d'un clone à l'autre (la CI dans un clone neuf, après un `make test`
// fait en travaillant).
#pragma once

extern const char* const kCheminFixturesMoteur;
extern const char* const kCheminFixturesApplication;
