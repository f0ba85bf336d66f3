/*
 * Checks four things about IoError. from_errno maps the address-in-use, address-not-available and
 * invalid-argument codes to their own kinds. It falls back to Other for EACCES. Its message is the
 * system text followed by the code. own keeps its text as given.
 */
#include "trellic/transport-udp/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using trellic_transport_udp::io_error::IoError;
using trellic_transport_udp::io_error::IoErrorKind;

TEST(IoError, ClassifiesErrnoAndRendersTheSystemText) {
  struct Case {
    int code;
    IoErrorKind kind;
  };
  const Case cases[] = {{EADDRINUSE, IoErrorKind::AddrInUse},
                        {EADDRNOTAVAIL, IoErrorKind::AddrNotAvailable},
                        {EINVAL, IoErrorKind::InvalidInput},
                        {EACCES, IoErrorKind::Other}};
  for (const auto& c : cases) EXPECT_EQ(IoError::from_errno(c.code).kind, c.kind) << c.code;
  EXPECT_EQ(IoError::from_errno(EADDRINUSE).message(), "Address already in use (os error 98)");
  EXPECT_EQ(IoError::own(IoErrorKind::InvalidInput, "cannot set a 0 duration timeout").message(),
            "cannot set a 0 duration timeout");
}
