// norwik/ip_family.h: the two address families that records and probes keep
// apart.
#ifndef NORWIK_NORWIK_BASE_IP_FAMILY_H_
#define NORWIK_NORWIK_BASE_IP_FAMILY_H_

namespace norwik {

enum class IpFamily {
  kAny,  // whichever the resolver and the network give
  kIpv4,
  kIpv6,
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_IP_FAMILY_H_
