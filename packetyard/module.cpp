// The Packetyard library's class table and entry points.
#include "demux/ps_demuxer.h"
#include "mux/ps_muxer.h"
#include "nav/nav_packets.h"
#include "qxcom/server.h"

namespace packetyard {
namespace {

// Each row ties a C++ class to its name, its ProgID ending in .1 and the ProgID without a version,
// in that order. The compiler checks only the template argument, so a mistyped or swapped string
// still builds.
const qxcom::ClassEntry kClasses[] = {
    qxcom::Entry<CQXPSDemuxer>("CQXPSDemuxer", "Packetyard.QXPSDemuxer.1", "Packetyard.QXPSDemuxer"),
    qxcom::Entry<CQXDVDPCIPacket>("CQXDVDPCIPacket", "Packetyard.QXDVDPCIPacket.1", "Packetyard.QXDVDPCIPacket"),
    qxcom::Entry<CQXDVDDSIPacket>("CQXDVDDSIPacket", "Packetyard.QXDVDDSIPacket.1", "Packetyard.QXDVDDSIPacket"),
    qxcom::Entry<CQXDVDRDIPacket>("CQXDVDRDIPacket", "Packetyard.QXDVDRDIPacket.1", "Packetyard.QXDVDRDIPacket"),
    qxcom::Entry<CQXDVDHighlightPacket>("CQXDVDHighlightPacket", "Packetyard.QXDVDHighlightPacket.1",
                                        "Packetyard.QXDVDHighlightPacket"),
    qxcom::Entry<CQXDVDButtonInfo>("CQXDVDButtonInfo", "Packetyard.QXDVDButtonInfo.1", "Packetyard.QXDVDButtonInfo"),
    qxcom::Entry<CQXPSMuxer>("CQXPSMuxer", "Packetyard.QXPSMuxer.1", "Packetyard.QXPSMuxer"),
    qxcom::Entry<CQXDVDMuxer>("CQXDVDMuxer", "Packetyard.QXDVDMuxer.1", "Packetyard.QXDVDMuxer"),
};

// Takes kClasses as its last argument, so the table has to be declared above it. The 1, 0 pair
// matches the "1.0" in the library title; change them together.
const qxcom::ServerInfo kServer{"Packetyard", "Packetyard 1.0 Type Library", LIBID_Packetyard, LIBID_Packetyard,
                                1, 0, 1033, kClasses};

}  // namespace
}  // namespace packetyard

// Stands at global scope, so it names kServer through packetyard; the unnamed namespace keeps
// kServer visible in this source file only, which ties the macro to this file.
QX_COM_SERVER(packetyard::kServer)
