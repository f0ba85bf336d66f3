/*
 * Keeps the proxy lists of the stateless message writer and reader, one entry per GUID: adding a
 * proxy whose GUID is already listed replaces that entry where it stands, and any other proxy is
 * appended.
 */
#include "trellic/discovery/security/stateless.hpp"

#include <algorithm>
#include <utility>

namespace trellic_discovery::security::stateless {

namespace {

template <typename Proxy>
void replace_or_append(std::vector<Proxy>& proxies, Proxy proxy) {
  const auto same =
      std::find_if(proxies.begin(), proxies.end(), [&](const Proxy& known) { return known.guid == proxy.guid; });
  if (same != proxies.end()) {
    *same = std::move(proxy);
  } else {
    proxies.push_back(std::move(proxy));
  }
}

}  // namespace

void StatelessMessageWriter::add_reader_proxy(ReaderProxy proxy) {
  replace_or_append(reader_proxies_, std::move(proxy));
}

void StatelessMessageReader::add_writer_proxy(WriterProxy proxy) {
  replace_or_append(writer_proxies_, std::move(proxy));
}

}  // namespace trellic_discovery::security::stateless
