#include "norwik/os/kame_address.h"

namespace norwik {

bool ReadKameAddress(int flags, const KameLifetimes* lifetimes, int64_t now,
                     const KameConstants& constants, Ipv6InterfaceAddress* out) {
  if (flags & (constants.Anycast | constants.Detached)) return false;
  out->Temporary = flags & constants.Temporary;
  out->Deprecated = flags & constants.Deprecated;
  out->Tentative = flags & constants.Tentative;
  out->Duplicated = flags & constants.Duplicated;
  out->Permanent = false;
  if (!lifetimes) return true;
  if (lifetimes->PreferredLifetime == constants.InfiniteLifetime) {
    out->Permanent = true;
    out->PreferredSeconds = kForever;
    return true;
  }
  // A finite lifetime never reads as kForever.
  const int64_t left = lifetimes->PreferredUntil - now;
  out->PreferredSeconds = left <= 0          ? 0
                          : left >= kForever ? kForever - 1
                                             : static_cast<uint32_t>(left);
  return true;
}

}  // namespace norwik
