/*
 * Names the 16-bit parameter ids of the discovery data this system handles, one constant per
 * parameter. Each is an inline constexpr, so every file that includes the header shares one
 * definition and can use it as a switch case label.
 */
#pragma once

// Parameter ids of the discovery data that this system reads and writes.

#include <cstdint>

namespace trellic_rtps::parameter_ids {

// Ids are listed in ascending value, which keeps a reused value easy to spot; two parameters given
// one id could not be told apart in a parameter list.
inline constexpr std::uint16_t PID_PARTICIPANT_LEASE_DURATION = 0x0002;
inline constexpr std::uint16_t PID_TOPIC_NAME = 0x0005;
inline constexpr std::uint16_t PID_OWNERSHIP_STRENGTH = 0x0006;
inline constexpr std::uint16_t PID_TYPE_NAME = 0x0007;
inline constexpr std::uint16_t PID_DOMAIN_ID = 0x000F;
inline constexpr std::uint16_t PID_PROTOCOL_VERSION = 0x0015;
inline constexpr std::uint16_t PID_VENDOR_ID = 0x0016;
inline constexpr std::uint16_t PID_RELIABILITY = 0x001A;
inline constexpr std::uint16_t PID_LIVELINESS = 0x001B;
inline constexpr std::uint16_t PID_DURABILITY = 0x001D;
inline constexpr std::uint16_t PID_OWNERSHIP = 0x001F;
inline constexpr std::uint16_t PID_DEADLINE = 0x0023;
inline constexpr std::uint16_t PID_PARTITION = 0x0029;
inline constexpr std::uint16_t PID_LIFESPAN = 0x002B;
inline constexpr std::uint16_t PID_USER_DATA = 0x002C;
inline constexpr std::uint16_t PID_GROUP_DATA = 0x002D;
inline constexpr std::uint16_t PID_TOPIC_DATA = 0x002E;
inline constexpr std::uint16_t PID_UNICAST_LOCATOR = 0x002F;
inline constexpr std::uint16_t PID_DEFAULT_UNICAST_LOCATOR = 0x0031;
inline constexpr std::uint16_t PID_METATRAFFIC_UNICAST_LOCATOR = 0x0032;
inline constexpr std::uint16_t PID_METATRAFFIC_MULTICAST_LOCATOR = 0x0033;
inline constexpr std::uint16_t PID_CONTENT_FILTER_PROPERTY = 0x0035;
inline constexpr std::uint16_t PID_DEFAULT_MULTICAST_LOCATOR = 0x0048;
inline constexpr std::uint16_t PID_PARTICIPANT_GUID = 0x0050;
inline constexpr std::uint16_t PID_BUILTIN_ENDPOINT_SET = 0x0058;
inline constexpr std::uint16_t PID_PROPERTY_LIST = 0x0059;
inline constexpr std::uint16_t PID_ENDPOINT_GUID = 0x005A;
inline constexpr std::uint16_t PID_DATA_REPRESENTATION = 0x0073;
inline constexpr std::uint16_t PID_TYPE_INFORMATION = 0x0075;
inline constexpr std::uint16_t PID_SERVICE_INSTANCE_NAME = 0x0080;
inline constexpr std::uint16_t PID_RELATED_ENTITY_GUID = 0x0081;
inline constexpr std::uint16_t PID_TOPIC_ALIASES = 0x0082;
// The security ids sit in the 0x1000 block, apart from the base ids, which all lie below 0x0100.
inline constexpr std::uint16_t PID_IDENTITY_TOKEN = 0x1001;
inline constexpr std::uint16_t PID_PERMISSIONS_TOKEN = 0x1002;
inline constexpr std::uint16_t PID_ENDPOINT_SECURITY_INFO = 0x1004;
inline constexpr std::uint16_t PID_IDENTITY_STATUS_TOKEN = 0x1006;
inline constexpr std::uint16_t PID_PARTICIPANT_SECURITY_DIGITAL_SIGNATURE_ALGO_INFO = 0x1010;
inline constexpr std::uint16_t PID_PARTICIPANT_SECURITY_KEY_ESTABLISHMENT_ALGO_INFO = 0x1011;
inline constexpr std::uint16_t PID_PARTICIPANT_SECURITY_SYMMETRIC_CIPHER_ALGO_INFO = 0x1012;
// Vendor-specific: a writer's shared-memory locator, the type identifier,
// and the group where a participant's readers share a writer's datagrams.
inline constexpr std::uint16_t PID_SHM_LOCATOR = 0x8001;
// This vendor-specific type identifier is a different id from PID_TYPE_INFORMATION at 0x0075, so
// code that looks up one of them never finds the other.
inline constexpr std::uint16_t PID_TYPE_IDENTIFIER = 0x8002;
// The vendor-specific block runs 0x8001 to 0x8003 with no gaps; a new vendor id added after these
// keeps the ascending order.
inline constexpr std::uint16_t PID_SHARED_MULTICAST_LOCATOR = 0x8003;

}  // namespace trellic_rtps::parameter_ids
