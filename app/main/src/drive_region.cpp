/*
 * Finds the device a path lies on and asks it for its DVD region mask. ProbeDriveRegion leads
 * through the steps: DeviceOfPath gives the mount's source, RegionStateCommand the request, the
 * kernel passes it to the drive, and RegionMaskOfAnswer picks the mask out of the reply. A failure
 * at any step gives 0, the same value as a drive without a restriction.
 */
#include "drive_region.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orb {

namespace {
// Used for the length in the command block, the buffer and the transfer length, which have to
// agree.
constexpr unsigned kAnswerSize = 8;
constexpr unsigned kTimeoutMs = 3000;
}  // namespace

std::vector<uint8_t> RegionStateCommand() {
  std::vector<uint8_t> cdb(12, 0);
  cdb[0] = 0xA4;  // REPORT KEY
  cdb[8] = 0;     // allocation length, most significant byte first
  cdb[9] = kAnswerSize;
  cdb[10] = 8;  // key format: region playback control state; key grant 0
  return cdb;
}

// An answer byte of 0xFD has only bit 1 clear, which leaves region 2 allowed.
uint8_t RegionMaskOfAnswer(const std::vector<uint8_t>& answer) { return answer.size() >= 6 ? answer[5] : 0; }

std::string DeviceOfPath(const std::string& path, const std::string& mountInfo) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  std::ifstream in(mountInfo);
  std::string line;
  // Fields: id parent major:minor root mount-point options [optional...] - type source super.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers)) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
    // The device number ties the path to its mount: a path whose st_dev is 11:0 matches the line
    // with "11:0".
    if (makedev(major, minor) != st.st_dev) continue;
    // The number of optional fields varies, so type and source are counted from the separator and
    // not from the start of the line.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    if (tail >> type >> source) return source;
  }
  return {};
}

uint8_t ProbeDriveRegion(const std::string& path) {
  const std::string device = DeviceOfPath(path);
  // Sources such as "tmpfs" are not device nodes and end here.
  if (device.rfind("/dev/", 0) != 0) return 0;
  struct stat st;
  if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> cdb = RegionStateCommand();
  std::vector<uint8_t> answer(kAnswerSize, 0);
  uint8_t sense[96] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = static_cast<unsigned char>(cdb.size());
  io.cmdp = cdb.data();
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.dxfer_len = kAnswerSize;
  io.dxferp = answer.data();
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kTimeoutMs;
  // A return of 0 from ioctl only says that the request went through; a refusal by the drive shows
  // in the status fields, so the answer counts only when all of them are clear.
  const bool ok = ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 && io.driver_status == 0 &&
                  (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
  close(fd);
  return ok ? RegionMaskOfAnswer(answer) : 0;
}

}  // namespace orb
