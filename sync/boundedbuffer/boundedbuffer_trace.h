// boundedbuffer's trace contract: the limits of its counts, the rule that
// decides whether a run's counts can finish, the contexts of its error
// reports and the formats of every line it prints. The program, the ring
// monitor, the trace checker, the serial-limit benchmark and the tests all
// take them from here, so that a line's text is written once. The formats
// are literal arrays: -Wformat checks every printf that uses one.
#pragma once

// Limits of the command line: producers, consumers and slots are clamped to
// these; the two quotas are not.
constexpr int NB_PROD_MAX = 20;
constexpr int NB_CONS_MAX = 20;
constexpr int NB_CASES_MAX = 20;  // the ring's capacity
// Room for one message's text with its terminating NUL.
constexpr int TAILLE_TEXTE = 80;
// The quotas that the usage line shows as defaults (the program takes none).
constexpr int NB_FOIS_DEFAUT = 2;

// The type of every message of producer `numProd`.
constexpr int typeProducteur(int numProd) { return numProd % 2; }

// The trace lines, printed by the monitor under its lock: the operation's
// thread number, then the message's type, text and producer. A message line
// is its beginning, its text and its end, so that the lines of the program's
// own messages are literal formats too.
#define BB_DEBUT_DEPOT "\tProd %d : Message a ete depose = [T%d] "
#define BB_DEBUT_RETRAIT "\t\tConso %d : Message a ete lu = [T%d] "
#define BB_FIN_MESSAGE " (de %d)\n"
// The text of message i of producer p, as the program's producers make it.
#define BB_TEXTE_PRODUCTEUR "bonjour num  %d de prod  %d"

inline constexpr char LIGNE_DEPOT[] = BB_DEBUT_DEPOT "%s" BB_FIN_MESSAGE;
inline constexpr char LIGNE_RETRAIT[] = BB_DEBUT_RETRAIT "%s" BB_FIN_MESSAGE;
inline constexpr char TEXTE_PRODUCTEUR[] = BB_TEXTE_PRODUCTEUR;
// The same lines for a message of the program's producers: numbers, type,
// message number and producer twice.
inline constexpr char LIGNE_DEPOT_PRODUCTEUR[] = BB_DEBUT_DEPOT BB_TEXTE_PRODUCTEUR BB_FIN_MESSAGE;
inline constexpr char LIGNE_RETRAIT_PRODUCTEUR[] =
    BB_DEBUT_RETRAIT BB_TEXTE_PRODUCTEUR BB_FIN_MESSAGE;

// The text of a slot that has held no message yet, and one slot in
// afficherBuffer's dump.
inline constexpr char TEXTE_VIDE[] = "Message vide";
inline constexpr char FORMAT_CASE[] = "[T%d] %s (de %d), ";

// The usage line, on standard output: the program's name, the three maxima
// and the two default quotas.
inline constexpr char LIGNE_USAGE[] =
    "Usage: %s <Nb Prod <= %d> <Nb Conso <= %d> <Nb Cases <= %d> <nb Fois Conso defaults = "
    "%d> < nb Fois Prod defaults = %d>\n";

// The refusals of counts that cannot finish, on standard error; the totals
// are printed in 64 bits.
inline constexpr char REFUS_TROP_A_LIRE[] =
    "Comptes non equilibres: %lld message(s) a lire pour %lld depose(s)\n";
inline constexpr char REFUS_SANS_CASE[] =
    "Comptes non equilibres: %lld message(s) a deposer sans aucune case (%d)\n";
inline constexpr char REFUS_TROP_A_DEPOSER[] =
    "Comptes non equilibres: %lld message(s) a deposer pour %lld lu(s) et %d case(s)\n";

// The contexts of the thread error reports.
inline constexpr char CTX_CREATION_PRODUCTEUR[] = "Creation producteur";
inline constexpr char CTX_CREATION_CONSOMMATEUR[] = "Creation consommateur";
inline constexpr char CTX_JOIN_PRODUCTEURS[] = "Join threads producteurs";
inline constexpr char CTX_JOIN_CONSOMMATEURS[] = "Join threads consommateurs";

// Why a set of producers and consumers cannot all finish their quotas.
enum class Desequilibre {
  aucun,        // they can
  tropALire,    // more messages to withdraw than to deposit
  sansCase,     // messages to deposit but no slot to put them in
  tropADeposer  // more messages left over than slots to hold them
};

// Messages that `nb` threads with `quota` each move; a negative quota moves
// none. In 64 bits: 20 threads times the largest quota does not fit in an int.
constexpr long long totalMessages(int nb, int quota) {
  return static_cast<long long>(nb) * (quota > 0 ? quota : 0);
}

// The balance rule: whether np producers depositing nbFoisProd messages each
// and nc consumers withdrawing nbFoisCons each can all finish over nbCases
// slots. Every message withdrawn must have been deposited, and the messages
// nobody withdraws must fit in the ring; a negative slot count is no slot.
constexpr Desequilibre desequilibre(int np, int nc, int nbCases, int nbFoisProd, int nbFoisCons) {
  const long long aDeposer = totalMessages(np, nbFoisProd);
  const long long aLire = totalMessages(nc, nbFoisCons);
  if (aLire > aDeposer) return Desequilibre::tropALire;
  if (aDeposer > 0 && nbCases < 1) return Desequilibre::sansCase;
  const long long place = nbCases > 0 ? nbCases : 0;
  if (aDeposer > aLire + place) return Desequilibre::tropADeposer;
  return Desequilibre::aucun;
}
