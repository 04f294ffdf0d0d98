// singlelane's trace contract: the limits of its counts, the contexts of its
// error reports and the formats of every line it prints. The program, the
// monitor, the trace checker and the tests take them from here, so that a
// line's text is written once. The formats are literal arrays: -Wformat
// checks every printf that uses one.
#pragma once

// Limits of the command line: vehicles per direction, passages per vehicle.
constexpr int NB_VEHICULES_MAX = 20;
constexpr int NB_PASSAGES_MAX = 30;

// The monitor's lines, under its lock. An admission prints the count before
// it, the count after it, then sens and monSens; a release the count after
// it and sens, monSens; the last one out then the count (0) and, in place of
// sens, the direction it wakes.
inline constexpr char LIGNE_COMPTE[] = "%d : nbVoit \n";
inline constexpr char LIGNE_COMPTE_DEMANDE[] = "%d : nbVoit dem \n";
inline constexpr char LIGNE_COMPTE_LIBERE[] = "%d : nbVoit lib \n";
inline constexpr char LIGNE_COMPTE_VIDE[] = "%d : nbVoit liblib \n";
inline constexpr char LIGNE_SENS[] = "%d %d : sens, monSens \n";

// A vehicle's lines, outside the lock: its thread identifier, its direction
// and, for the drives, the passage number from 0.
inline constexpr char LIGNE_VOIE_DOUBLE[] =
    "Vehicule %lu, de sens %d passe pour la %d fois sur la voie double\n";
inline constexpr char LIGNE_VU[] = "Vehicule %lu, de sens %d passe pour la %d fois sur la VU\n";
inline constexpr char LIGNE_RENTRE[] = "   Vehicule %lu, de sens %d rentre sur la VU\n";
inline constexpr char LIGNE_SORTI[] = "   Vehicule %lu, de sens %d est sorti de la VU\n";
inline constexpr char LIGNE_TERMINE[] = "   Vehicule %lu, de sens %d termine\n";

// The usage line (the program's name) and the closing line: an empty line,
// then the text.
inline constexpr char LIGNE_USAGE[] =
    "Usage : %s <Nb vehicules sens O> <Nb vehicules sens 1> <Nb passages sur VU>>\n";
inline constexpr char LIGNE_FIN_MAIN[] = "\nFin de l'execution du main \n";

// The contexts of the thread error reports.
inline constexpr char CTX_CREATION_VEHICULES[] = "Creation threads vehicules";
inline constexpr char CTX_JOIN_VEHICULES[] = "Join threads vehicules";
