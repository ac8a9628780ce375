// Le programme : tout se passe dans `lancer`.
#include "demarrage/demarrage.hpp"
#include "page_livree.h"

int main() { application::demarrage::lancer({page_livree_paquet, {}}); }
