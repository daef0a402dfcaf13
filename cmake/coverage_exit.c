/* In the coverage build every _exit first writes the process's counts
 * (cmake/BomCoverage.cmake): boots and forked copies end by _exit. */
extern void __gcov_dump(void);
extern void __real__exit(int status) __attribute__((noreturn));

void __wrap__exit(int status) __attribute__((noreturn));
void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}
