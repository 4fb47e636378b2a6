#pragma once
// The region playback state of the optical drive that holds a path: the drive is asked with the
// SCSI command REPORT KEY (key format 8, region playback control state) through the kernel's
// SCSI generic interface. The device is opened read-only and without waiting for a medium, and
// the command is given a short timeout; a path that does not lie on an optical drive, a device
// the program may not open and a drive that does not answer give 0 (every region allowed).
#include <cstdint>
#include <string>
#include <vector>

namespace orb {

// The drive's region mask (a set bit n forbids region n + 1), 0 when it cannot be asked.
uint8_t ProbeDriveRegion(const std::string& path);

// The parts, for the tests.
// The REPORT KEY command block of the region state: 12 bytes.
std::vector<uint8_t> RegionStateCommand();
// The region mask in the drive's 8-byte answer (byte 5), 0 for a short answer.
uint8_t RegionMaskOfAnswer(const std::vector<uint8_t>& answer);
// The device that holds the path, as /proc/self/mountinfo names the mount's source; empty when
// no mount matches.
std::string DeviceOfPath(const std::string& path, const std::string& mountInfo = "/proc/self/mountinfo");

}  // namespace orb
