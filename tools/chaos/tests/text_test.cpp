/*
 * Checks two text helpers. BackendErrorOf renders each BackendErrorKind using the program name and
 * not-root text taken from its BackendNames parameter. parse_socket_address accepts only numeric
 * IPv4, or bracketed IPv6 with an optional numeric scope, plus a port, and to_string prints the
 * result back in canonical form.
 */
#include <gtest/gtest.h>

#include "backend_error.hpp"
#include "socket_address.hpp"

namespace trellic_chaos {
namespace {

TEST(BackendError, RendersTheSharedShapeWithEachProgramsTexts) {
  static constexpr BackendNames kNames{"tc", "tc benoetigt root oder CAP_NET_ADMIN"};
  using Error = BackendErrorOf<kNames>;
  EXPECT_EQ(Error({BackendErrorKind::NotRoot}).message(), "tc benoetigt root oder CAP_NET_ADMIN");
  // Spawn carries an errno: 2 renders as the system's text for it, followed by the number.
  EXPECT_EQ(Error({BackendErrorKind::Spawn, 2}).message(),
            "konnte tc nicht starten: No such file or directory (os error 2)");
  EXPECT_EQ(Error({BackendErrorKind::Failed, 0, 2, "Error: bad\n"}).message(),
            "tc fehlgeschlagen (exit Some(2)): Error: bad\n");
  // An absent exit code prints None, and empty output adds nothing after the colon.
  EXPECT_EQ(Error({BackendErrorKind::Failed, 0, std::nullopt, ""}).message(), "tc fehlgeschlagen (exit None): ");
  EXPECT_EQ(Error({BackendErrorKind::EmptyGroup}).message(), "beide Gruppen muessen >=1 IP enthalten");
}

TEST(SocketAddress, ParsesNumericFormsAndPrintsThemBack) {
  const struct {
    const char* text;
    const char* printed;  // nullptr: refused
  } cases[] = {
      {"0.0.0.0:7400", "0.0.0.0:7400"},
      {"127.0.0.1:0", "127.0.0.1:0"},
      {"[::1]:7400", "[::1]:7400"},
      {"[fe80::1%3]:9", "[fe80::1%3]:9"},
      {"[0:0:0:0:0:0:0:1]:1", "[::1]:1"},
      {"localhost:7400", nullptr},
      {"1.2.3:7400", nullptr},
      {"1.2.3.4", nullptr},
      {"1.2.3.4:65536", nullptr},
      {"1.2.3.4:+80", nullptr},
      {"1.2.3.4:", nullptr},
      {"::1:80", nullptr},
      {"[::1]", nullptr},
      {"[::1]:80x", nullptr},
      {"[fe80::1%eth0]:9", nullptr},
      {"", nullptr},
  };
  // The port must be plain digits in 0..65535 with no sign, the scope id must be numeric, and IPv6
  // needs brackets.
  for (const auto& c : cases) {
    const auto address = parse_socket_address(c.text);
    if (c.printed == nullptr) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(to_string(*address), c.printed);
  }
  // Equality covers the whole address: a different port, or an IPv6 scope id of 1 against none,
  // makes two addresses unequal.
  EXPECT_EQ(*parse_socket_address("127.0.0.1:5"), *parse_socket_address("127.0.0.1:5"));
  EXPECT_FALSE(*parse_socket_address("127.0.0.1:5") == *parse_socket_address("127.0.0.1:6"));
  EXPECT_FALSE(*parse_socket_address("[::1]:5") == *parse_socket_address("[::1%1]:5"));
}

}  // namespace
}  // namespace trellic_chaos
