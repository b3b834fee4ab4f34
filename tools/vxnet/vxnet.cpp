// vxnet: the machine's network adapters as the phone sees them.
//   vxnet list            the address entries users choose from, numbered as the phone numbers them
//   vxnet local [HOST]    the local address the phone announces (to HOST), by the Network parameters
//   vxnet route ADDRESS   the adapter index the kernel's route to ADDRESS goes through
//   vxnet watch [COUNT]   a line per burst of address changes, COUNT times (default: until killed)
#include <arpa/inet.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "media/network/CVXNetworkAdapter.hpp"
#include "params/CVXNetworkParam.hpp"

namespace {

constexpr int kExitUsage = 2;

std::string dotted(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

int usage() {
  std::fprintf(stderr, "usage: vxnet list | local [HOST] | route ADDRESS | watch [COUNT]\n");
  return kExitUsage;
}

int list() {
  const vx::VXNetworkParam& network = vx::CVXNetworkParam::Instance()->Record();
  std::printf("%3d  system preferred\n", vx::network::kEntrySystemPreferred);
  std::printf("%3d  external address %s\n", vx::network::kEntryExternal, dotted(network.AdapterExternalAddress).c_str());
  int number = 0;
  for (const vx::AddressEntry& entry : vx::CVXNetworkAdapter::AddressEntries()) {
    std::printf("%3d  %s  %s  %s\n", number++, entry.name.c_str(), entry.hardwareAddress.c_str(),
                entry.address ? dotted(entry.address).c_str() : "disconnected");
  }
  return EXIT_SUCCESS;
}

int local(const char* host) {
  std::uint32_t address = vx::CVXNetworkAdapter::LocalAddress(host, vx::CVXNetworkParam::Instance()->Record());
  if (address == vx::network::kNoAddress) {
    std::printf("none\n");
    return EXIT_FAILURE;
  }
  std::printf("%s\n", dotted(address).c_str());
  return EXIT_SUCCESS;
}

struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  long bursts = 0;  // guarded by mutex
};

void onChange(void* context) {
  auto& watch = *static_cast<Watch*>(context);
  std::lock_guard lock(watch.mutex);
  std::printf("address change %ld\n", ++watch.bursts);
  std::fflush(stdout);
  watch.changed.notify_all();
}

int watch(long count) {
  Watch state;
  if (vx::CVXNetworkAdapter::RegisterAddressChange(onChange, &state) == 0) {
    std::fprintf(stderr, "vxnet: cannot listen for address changes\n");
    return EXIT_FAILURE;
  }
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return count > 0 && state.bursts >= count; });
  }
  vx::CVXNetworkAdapter::UnregisterAddressChange(onChange);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "list" && argc == 2) return list();
  if (command == "local" && argc <= 3) return local(argc == 3 ? argv[2] : "");
  if (command == "route" && argc == 3) {
    std::printf("%d\n", vx::CVXNetworkAdapter::FindAdapterForDestination(argv[2]));
    return EXIT_SUCCESS;
  }
  if (command == "watch" && argc <= 3) {
    char* end = nullptr;
    long count = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc == 3 && (*end != '\0' || count <= 0)) return usage();
    return watch(count);
  }
  return usage();
}
