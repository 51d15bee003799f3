/* A library the first-use binding tests bind to: functions whose results show whether every
   argument arrived where the caller put it. */
#include <stdarg.h>

/* Integers in all six registers and on the stack, doubles in all eight vector registers and
   on the stack: each weighted by its position, so that any lost or swapped argument shows. */
double probe_mix(int a, double b, int c, double d, int e, double f, int g, double h, int i, double j, int k,
                 double l, int m, double n, double o, double p, long q, double r) {
  return a * 1.0 + b * 2.0 + c * 3.0 + d * 4.0 + e * 5.0 + f * 6.0 + g * 7.0 + h * 8.0 + i * 9.0 + j * 10.0 +
         k * 11.0 + l * 12.0 + m * 13.0 + n * 14.0 + o * 15.0 + p * 16.0 + (double)q * 17.0 + r * 18.0;
}

/* Variadic doubles: the caller says in al how many vector registers carry them. */
double probe_weighted_sum(int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  double sum = 0;
  for (int n = 1; n <= count; ++n) sum += n * va_arg(arguments, double);
  va_end(arguments);
  return sum;
}

/* Returned through memory: the caller's hidden pointer comes in rdi. */
struct ProbeBlock {
  long values[4];
};
struct ProbeBlock probe_block(long first) {
  struct ProbeBlock block = {{first, first + 1, first + 2, first + 3}};
  return block;
}

long probe_add(long a, long b) { return a + b; }

/* errno as the call found it: a caller that set errno before its first call must see it unchanged. */
#include <errno.h>
int probe_errno_on_entry(void) { return errno; }
