// trellic-traceability exists only as a named placeholder: it does no work.
#include <cstdio>

namespace trellic_traceability {

int main() {
  std::fputs("trellic-traceability: not yet implemented\n", stderr);
  return 2;
}

}  // namespace trellic_traceability

int main() { return trellic_traceability::main(); }
