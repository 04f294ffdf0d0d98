// A literal reading of the local search routines, kept to compare the
// module with: every neighbour is evaluated in full by resolveF, every
// membership test and every step done the plain way. Same results, traces,
// queue calls and memory discipline as the module, at O(n^3) per move.
// For tests and benchmarks only.
#pragma once

#include "localsearch.h"

namespace reference {

int* meilleur_voisin(probleme p, const int* x);
void steepest_hill_climbing(probleme p, int* x, int nb_choisis_max, int nb_essais_max);
int** voisins_non_tabou(probleme p, const int* x, Queue* queue);
int* meilleur_voisin_non_tabou(probleme p, int** list);
int* tabou(probleme p, int taille_tabou, int nb_depl_max);

}  // namespace reference
