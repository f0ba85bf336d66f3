// trellic-xmlc exists only as a named placeholder: it does no work.
#include <cstdio>

namespace trellic_xmlc {

int main() {
  std::fputs("trellic-xmlc: not yet implemented\n", stderr);
  return 2;
}

}  // namespace trellic_xmlc

int main() { return trellic_xmlc::main(); }
