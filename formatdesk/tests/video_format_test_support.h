/*
 * Holds the expected property defaults of each class as text tables, and drives live COM objects
 * through IDispatch so that tests can compare the two. Render is where both sides meet: it turns a
 * VARIANT into the notation used by the tables, and the comparison is then plain string equality.
 * PropertiesOf reads an object's type information and supplies the property list for
 * SetEveryProperty and Snapshot. Those two go through GetByName and PutByName, which resolve the
 * name again through IdOf on each call. The tables are constants and the helpers keep nothing
 * between calls, so whatever state changes lives in the object under test.
 */
#pragma once
// What the client tests of the video classes (and the RealMedia audio class) share: each
// class's own properties in interface order with their DISPIDs, value types and defaults, and
// late-bound access to any property by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format_test_support.h"

namespace formatdesk_video_test {

using formatdesk_test::Utf8;
using qxcom::Bstr;
using qxcom::ComPtr;
using qxcom::Variant;

// One property of a class's own interface: its name, DISPID, the type its get hands out and
// its default as Render writes it.
struct DefaultRow {
  // Has to match the interface's own spelling, because a lookup by name passes this text to
  // GetIDsOfNames.
  const char16_t* name;
  DISPID id;
  // The type as a VARIANT carries it, so a byte array is VT_ARRAY | VT_UI1 here, whereas type
  // information describes an array parameter as VT_SAFEARRAY (see Property::putType).
  VARTYPE vt;
  // Compared as text, so the notation must be exact: a double 0.5 has to be written "0.500000",
  // and a true boolean "-1", the numeric value of VARIANT_TRUE.
  const char* text;
};

// The ids have gaps (104005, 104034 and 104036 are absent), so an id cannot be worked out from a
// row's position. Being inline, each table is one object across all translation units, which keeps
// the pointers to it in kVideoClasses the same everywhere.
inline const std::vector<DefaultRow> kMPEG2Rows = {
    {u"MPEGVersion", 104001, VT_I4, "2"},
    {u"Distance_I_I", 104002, VT_I4, "15"},
    {u"Distance_I_P", 104003, VT_I4, "3"},
    {u"PullDown", 104004, VT_I4, "0"},
    {u"ConstantBitrate", 104006, VT_BOOL, "-1"},
    {u"FastMotionCompensationLevel", 104007, VT_I4, "0"},
    {u"ProfileID", 104008, VT_I4, "4"},
    {u"LevelID", 104009, VT_I4, "8"},
    {u"LowDelay", 104010, VT_BOOL, "0"},
    {u"RepeatFirstField", 104011, VT_BOOL, "0"},
    {u"FieldPicture", 104012, VT_BOOL, "0"},
    {u"InterlacingEnabled", 104013, VT_BOOL, "0"},
    {u"TffEnabled", 104014, VT_BOOL, "0"},
    {u"QuantI", 104015, VT_I4, "10"},
    {u"QuantP", 104016, VT_I4, "14"},
    {u"QuantB", 104017, VT_I4, "20"},
    {u"minQuantI", 104018, VT_I4, "2"},
    {u"maxQuantI", 104019, VT_I4, "62"},
    {u"minQuantP", 104020, VT_I4, "2"},
    {u"maxQuantP", 104021, VT_I4, "62"},
    {u"minQuantB", 104022, VT_I4, "2"},
    {u"maxQuantB", 104023, VT_I4, "62"},
    {u"UseQI", 104024, VT_BOOL, "-1"},
    {u"UseQP", 104025, VT_BOOL, "-1"},
    {u"UseQB", 104026, VT_BOOL, "-1"},
    {u"DisplayWidth", 104027, VT_I4, "0"},
    {u"DisplayHeight", 104028, VT_I4, "0"},
    {u"VBVBufferSize", 104029, VT_I4, "0"},
    {u"ColorDescription", 104030, VT_BOOL, "0"},
    {u"ColorPrimaries", 104031, VT_I4, "0"},
    {u"TransferCharacteristics", 104032, VT_I4, "0"},
    {u"MatrixCoefficients", 104033, VT_I4, "0"},
    {u"IntraQuantizerMatrix", 104035, VT_ARRAY | VT_UI1, "null"},
    {u"NonIntraQuantizerMatrix", 104037, VT_ARRAY | VT_UI1, "null"},
    {u"SequenceHeader", 104038, VT_ARRAY | VT_UI1, "null"},
};
// Names stand as the interface spells them, UseSintaxArithCoding included. Respelling one here
// alone would make a lookup by that name end in DISPID_UNKNOWN.
inline const std::vector<DefaultRow> kH263Rows = {
    {u"QuantI", 106001, VT_I4, "2"},
    {u"QuantP", 106002, VT_I4, "2"},
    {u"QuantB", 106003, VT_I4, "2"},
    {u"QuantEI_EP", 106004, VT_I4, "2"},
    {u"RateControlMethod", 106005, VT_I4, "3"},
    {u"UseGOBSync", 106006, VT_BOOL, "0"},
    {u"Distance_I_I", 106007, VT_I4, "30"},
    {u"Distance_I_P", 106008, VT_I4, "0"},
    {u"Distance_MB", 106009, VT_I4, "0"},
    {u"UMVMode", 106010, VT_I4, "0"},
    {u"UseSintaxArithCoding", 106011, VT_BOOL, "0"},
    {u"UseAdvancedPrediction", 106012, VT_BOOL, "0"},
    {u"UsePBFrames", 106013, VT_BOOL, "0"},
    {u"UseAdvancedIntraCoding", 106014, VT_BOOL, "0"},
    {u"UseDeblockingFilter", 106015, VT_BOOL, "0"},
    {u"UseImprovedPBFrames", 106016, VT_BOOL, "0"},
    {u"UseRefPictureSelectionCode", 106017, VT_BOOL, "0"},
    {u"Threads", 106018, VT_I4, "2"},
    {u"FramesPerThread", 106019, VT_I4, "3"},
    {u"SyncGOBsPerFrame", 106020, VT_I4, "1"},
    {u"ScalabilityMode", 106021, VT_I4, "0"},
    {u"UseAlternativeInterVLC", 106022, VT_BOOL, "0"},
    {u"UseModifiedQuantization", 106023, VT_BOOL, "0"},
};
// Ids jump from 105024 to 105035 after ZonesCount. Pass1FileName and Pass2FileName are separate
// properties that share the same default path, so a test that mixes them up is not caught by the
// defaults alone.
inline const std::vector<DefaultRow> kMPEG4Rows = {
    {u"CPUFlags", 105001, VT_I4, "0"},
    {u"ProfileLevel", 105002, VT_I4, "13"},
    {u"Plugin", 105003, VT_I4, "1"},
    {u"BitrateEnabled", 105004, VT_BOOL, "-1"},
    {u"DesiredQuant", 105005, VT_I4, "400"},
    {u"DesiredSize", 105006, VT_I4, "570000"},
    {u"QuantizationType", 105007, VT_I4, "0"},
    {u"LumimaskingEnabled", 105008, VT_BOOL, "0"},
    {u"InterlacingEnabled", 105009, VT_BOOL, "0"},
    {u"TffEnabled", 105010, VT_BOOL, "0"},
    {u"QuarterPixel", 105011, VT_BOOL, "0"},
    {u"GlobalMotionCompensation", 105012, VT_BOOL, "0"},
    {u"UseBVOP", 105013, VT_BOOL, "0"},
    {u"BVOPMaxFrames", 105014, VT_I4, "2"},
    {u"BVOPQuantRatio", 105015, VT_I4, "150"},
    {u"BVOPQuantOffset", 105016, VT_I4, "100"},
    {u"BVOPGlobalPacket", 105017, VT_BOOL, "-1"},
    {u"PixelAspectRatioEnabled", 105018, VT_BOOL, "0"},
    {u"DisplayAspectRatio", 105019, VT_I4, "0"},
    {u"PARX", 105020, VT_I4, "1"},
    {u"PARY", 105021, VT_I4, "1"},
    {u"ARX", 105022, VT_I4, "4"},
    {u"ARY", 105023, VT_I4, "3"},
    {u"ZonesCount", 105024, VT_I4, "1"},
    {u"SingleRCDelayFactor", 105035, VT_I4, "16"},
    {u"SingleRCAveragingPeriod", 105036, VT_I4, "100"},
    {u"SingleRCBuffer", 105037, VT_I4, "100"},
    {u"Pass1FileName", 105038, VT_BSTR, "c:/xvid.pass"},
    {u"Full1Pass", 105039, VT_BOOL, "0"},
    {u"Pass2FileName", 105040, VT_BSTR, "c:/xvid.pass"},
    {u"Pass2KeyframeBoost", 105041, VT_I4, "10"},
    {u"Pass2KfReduction", 105042, VT_I4, "20"},
    {u"Pass2KfThreshold", 105043, VT_I4, "1"},
    {u"Pass2CurveCompressionHigh", 105044, VT_I4, "0"},
    {u"Pass2CurveCompressionLow", 105045, VT_I4, "0"},
    {u"Pass2OverflowControlStrength", 105046, VT_I4, "5"},
    {u"Pass2MaxOverflowImprovement", 105047, VT_I4, "5"},
    {u"Pass2MaxOverflowDegradation", 105048, VT_I4, "5"},
    {u"Pass2ContainerFrameOverhead", 105049, VT_I4, "24"},
    {u"MotionSearchType", 105050, VT_I4, "6"},
    {u"VHQMode", 105051, VT_I4, "1"},
    {u"VHQBMode", 105052, VT_BOOL, "0"},
    {u"ChromaMotion", 105053, VT_BOOL, "-1"},
    {u"TurboMode", 105054, VT_BOOL, "0"},
    {u"MaxKeyInterval", 105055, VT_I4, "300"},
    {u"FrameDropRatio", 105056, VT_I4, "0"},
    {u"MinIQuantizer", 105057, VT_I4, "1"},
    {u"MaxIQuantizer", 105058, VT_I4, "31"},
    {u"MinPQuantizer", 105059, VT_I4, "1"},
    {u"MaxPQuantizer", 105060, VT_I4, "31"},
    {u"MinBQuantizer", 105061, VT_I4, "1"},
    {u"MaxBQuantizer", 105062, VT_I4, "31"},
    {u"TrellisQuantization", 105063, VT_BOOL, "-1"},
    {u"DeblockYEnabled", 105064, VT_BOOL, "0"},
    {u"DeblockUVEnabled", 105065, VT_BOOL, "0"},
    {u"DeringYEnabled", 105066, VT_BOOL, "0"},
    {u"DeringUVEnabled", 105067, VT_BOOL, "0"},
    {u"FilmEffectEnabled", 105068, VT_BOOL, "0"},
    {u"Brightness", 105069, VT_I4, "0"},
};
// These rows serve two classes: CQXH264VideoFormat and, as its first level, CQXH264ExtVideoFormat.
// A changed default here therefore changes what is expected of both. ExtraData has an id from the
// 103 series, and 103047 is also UseAltScan in kMPEGsRows, so an id identifies a property only
// within its own class.
inline const std::vector<DefaultRow> kH264Rows = {
    {u"DesiredQuant", 107001, VT_I4, "26"},
    {u"NumThreads", 107002, VT_I4, "1"},
    {u"NoiseReduction", 107003, VT_I4, "0"},
    {u"RefMax", 107004, VT_I4, "1"},
    {u"MinKeyInterval", 107005, VT_I4, "25"},
    {u"MaxKeyInterval", 107006, VT_I4, "250"},
    {u"SceneCutThreshold", 107007, VT_I4, "40"},
    {u"QPMin", 107008, VT_I4, "10"},
    {u"QPMax", 107009, VT_I4, "51"},
    {u"QPStep", 107010, VT_I4, "4"},
    {u"DeblockingFilter", 107011, VT_BOOL, "-1"},
    {u"Strength", 107012, VT_I4, "0"},
    {u"Threshold", 107013, VT_I4, "0"},
    {u"Cabac", 107014, VT_BOOL, "-1"},
    {u"Trellis", 107015, VT_BOOL, "-1"},
    {u"ChromaME", 107016, VT_BOOL, "-1"},
    {u"KeyframeBoost", 107017, VT_I4, "40"},
    {u"BFrameReduction", 107018, VT_I4, "30"},
    {u"CurveComp", 107019, VT_I4, "60"},
    {u"SARX", 107020, VT_I4, "1"},
    {u"SARY", 107021, VT_I4, "1"},
    {u"BVOPMaxFrames", 107022, VT_I4, "2"},
    {u"BVOPWeightedBipredictional", 107023, VT_BOOL, "-1"},
    {u"BVOPReference", 107024, VT_BOOL, "0"},
    {u"BVOPAdaptive", 107025, VT_BOOL, "-1"},
    {u"BVOPBidirectionalME", 107026, VT_BOOL, "0"},
    {u"BVOPBias", 107027, VT_I4, "0"},
    {u"PartitionDecision", 107028, VT_I4, "4"},
    {u"MEMethod", 107029, VT_I4, "1"},
    {u"MERange", 107030, VT_I4, "16"},
    {u"DirectMode", 107031, VT_I4, "1"},
    {u"DCT8x8", 107032, VT_BOOL, "-1"},
    {u"PSub16x16", 107033, VT_BOOL, "-1"},
    {u"BSub16x16", 107034, VT_BOOL, "-1"},
    {u"PSub8x8", 107035, VT_BOOL, "0"},
    {u"I8x8", 107036, VT_BOOL, "-1"},
    {u"I4x4", 107037, VT_BOOL, "-1"},
    {u"MixedRef", 107038, VT_BOOL, "0"},
    {u"EncodingType", 107039, VT_I4, "0"},
    {u"NumPass", 107040, VT_I4, "1"},
    {u"Fast1Pass", 107041, VT_BOOL, "0"},
    {u"UpdateStats", 107042, VT_BOOL, "-1"},
    {u"LevelIDC", 107043, VT_I4, "51"},
    {u"VBVMaxBitrate", 107044, VT_I4, "0"},
    {u"StatFileName", 107045, VT_BSTR, "c:/h264.pass"},
    {u"AppleCompatible", 107046, VT_BOOL, "0"},
    {u"ExtraData", 103047, VT_ARRAY | VT_UI1, "null"},
};
// The VT_R8 rows need all six decimals, as in "-0.800000" for IQFactor, since Render prints
// doubles with %.6f.
inline const std::vector<DefaultRow> kMPEGsRows = {
    {u"BitrateTolerance", 103001, VT_I4, "4000"},
    {u"QScale", 103002, VT_R8, "0.000000"},
    {u"QMin", 103003, VT_I4, "2"},
    {u"QMax", 103004, VT_I4, "31"},
    {u"LMin", 103005, VT_I4, "2"},
    {u"LMax", 103006, VT_I4, "31"},
    {u"MBQMin", 103007, VT_I4, "2"},
    {u"MBQMax", 103008, VT_I4, "31"},
    {u"QDiff", 103009, VT_I4, "3"},
    {u"QBlur", 103010, VT_R8, "0.500000"},
    {u"QComp", 103011, VT_R8, "0.500000"},
    {u"RCOverrideString", 103012, VT_BSTR, ""},
    {u"RCEq", 103013, VT_BSTR, "tex^qComp"},
    {u"RCBufferSize", 103014, VT_I4, "0"},
    {u"RCBufferAggressivity", 103015, VT_R8, "1.000000"},
    {u"RCMaxRate", 103016, VT_I4, "0"},
    {u"RCMinRate", 103017, VT_I4, "0"},
    {u"RCInitialCplx", 103018, VT_R8, "0.000000"},
    {u"BQFactor", 103019, VT_R8, "1.250000"},
    {u"BQOffset", 103020, VT_R8, "1.250000"},
    {u"IQFactor", 103021, VT_R8, "-0.800000"},
    {u"IQOffset", 103022, VT_R8, "0.000000"},
    {u"IntraQuantBias", 103023, VT_I4, "999999"},
    {u"InterQuantBias", 103024, VT_I4, "999999"},
    {u"MEMethod", 103025, VT_I4, "5"},
    {u"MBDecision", 103026, VT_I4, "0"},
    {u"BFrames", 103027, VT_I4, "0"},
    {u"IldctCmp", 103028, VT_I4, "8"},
    {u"MBCmp", 103029, VT_I4, "0"},
    {u"SubCmp", 103030, VT_I4, "0"},
    {u"Cmp", 103031, VT_I4, "0"},
    {u"PreCmp", 103032, VT_I4, "0"},
    {u"PreMe", 103033, VT_I4, "0"},
    {u"LumiMask", 103034, VT_R8, "0.000000"},
    {u"DarkMask", 103035, VT_R8, "0.000000"},
    {u"ScplxMask", 103036, VT_R8, "0.000000"},
    {u"TcplxMask", 103037, VT_R8, "0.000000"},
    {u"PMask", 103038, VT_R8, "0.000000"},
    {u"Qns", 103039, VT_I4, "0"},
    {u"Use4mv", 103040, VT_BOOL, "0"},
    {u"UseObmc", 103041, VT_BOOL, "0"},
    {u"UseLoop", 103042, VT_BOOL, "0"},
    {u"UseAic", 103043, VT_BOOL, "0"},
    {u"UseAiv", 103044, VT_BOOL, "0"},
    {u"UseUmv", 103045, VT_BOOL, "0"},
    {u"UseSs", 103046, VT_BOOL, "0"},
    {u"UseAltScan", 103047, VT_BOOL, "0"},
    {u"UseTrell", 103048, VT_BOOL, "0"},
    {u"UseScanOffset", 103049, VT_BOOL, "0"},
    {u"UseQpel", 103050, VT_BOOL, "0"},
    {u"UseQprd", 103051, VT_BOOL, "0"},
    {u"UseCbprd", 103052, VT_BOOL, "0"},
    {u"ClosedGop", 103053, VT_BOOL, "0"},
    {u"DoInterlaceDct", 103054, VT_BOOL, "0"},
    {u"DoInterlaceME", 103055, VT_BOOL, "0"},
    {u"UsePart", 103056, VT_BOOL, "0"},
    {u"DctAlgo", 103057, VT_I4, "0"},
    {u"IdctAlgo", 103058, VT_I4, "0"},
    {u"PacketSize", 103059, VT_I4, "0"},
    {u"ErrorRate", 103060, VT_I4, "0"},
    {u"Strict", 103061, VT_I4, "0"},
    {u"NoiseReduction", 103062, VT_I4, "0"},
    {u"ScThreshold", 103063, VT_I4, "0"},
    {u"METhreshold", 103064, VT_I4, "0"},
    {u"MBThreshold", 103065, VT_I4, "0"},
    {u"IntraDcPrecision", 103066, VT_I4, "8"},
    {u"Coder", 103067, VT_I4, "0"},
    {u"Context", 103068, VT_I4, "0"},
    {u"Predictor", 103069, VT_I4, "0"},
    {u"MERange", 103070, VT_I4, "0"},
    {u"GopSize", 103071, VT_I4, "30"},
    {u"ThreadCount", 103072, VT_I4, "1"},
    {u"DoPass", 103073, VT_I4, "0"},
    {u"Bitexact", 103074, VT_BOOL, "0"},
    {u"PassLogfilename", 103075, VT_BSTR, "c:/Zrpass.log"},
    {u"ExtraData", 103076, VT_ARRAY | VT_UI1, "null"},
};
// Numbering starts at 108000 here, not at 1 as in the 103 to 107 series.
inline const std::vector<DefaultRow> kWMVRows = {
    {u"HasSMPTE", 108000, VT_BOOL, "0"},       {u"BufferWindow", 108001, VT_I4, "3000"},
    {u"Format", 108002, VT_I4, "0"},           {u"Quality", 108003, VT_I4, "100"},
    {u"IsVBR", 108004, VT_BOOL, "0"},          {u"Mode", 108005, VT_I4, "0"},
    {u"MaxBitrate", 108006, VT_I4, "1000000"}, {u"MaxBuffer", 108007, VT_I4, "10000"},
    {u"KeyInterval", 108008, VT_I4, "8"},      {u"VBRQuality", 108009, VT_I4, "100"},
};
// Startup latency and key frame interval are doubles here, while the key frame distances in the
// other tables are VT_I4; the declared type matters because Render picks its format from it.
inline const std::vector<DefaultRow> kRMVideoRows = {
    {u"MaxBitrate", 109000, VT_I4, "3250000"},
    {u"EncodingType", 109001, VT_I4, "0"},
    {u"Complexity", 109002, VT_I4, "2"},
    {u"Quality", 109003, VT_I4, "100"},
    {u"MaxStartupLatency", 109004, VT_R8, "4.000000"},
    {u"MaxKeyFrameInterval", 109005, VT_R8, "10.000000"},
    {u"EnableLossProtection", 109006, VT_BOOL, "0"},
    {u"VideoMode", 109007, VT_I4, "1"},
};
// Covers only what the extended class adds; the inherited H.264 rows come from kH264Rows.
// Deterministis is spelled as the interface is expected to spell it.
inline const std::vector<DefaultRow> kH264ExtRows = {
    {u"Deterministis", 117001, VT_BOOL, "-1"},
    {u"Overscan", 117002, VT_I4, "0"},
    {u"VidFormat", 117003, VT_I4, "5"},
    {u"FullRange", 117004, VT_BOOL, "0"},
    {u"ColorPrim", 117005, VT_I4, "2"},
    {u"Transfer", 117006, VT_I4, "2"},
    {u"ColorMatrix", 117007, VT_I4, "2"},
    {u"ChromaLoc", 117008, VT_I4, "0"},
    {u"FrameReference", 117009, VT_I4, "1"},
    {u"BFrameAdaptive", 117010, VT_I4, "1"},
    {u"BFramePyramid", 117011, VT_BOOL, "0"},
    {u"CabacInitIdc", 117012, VT_I4, "0"},
    {u"RCRateTolerance", 117013, VT_R8, "1.000000"},
    {u"RCVbvBufferSize", 117014, VT_I4, "0"},
    {u"RCVbvBufferInit", 117015, VT_R8, "0.900000"},
    {u"RCRfConstant", 117016, VT_R8, "0.000000"},
    {u"RCAqMode", 117017, VT_I4, "2"},
    {u"RCAqStrength", 117018, VT_R8, "1.000000"},
    {u"RCQblur", 117019, VT_R8, "0.500000"},
    {u"RCComplexityBlur", 117020, VT_R8, "20.000000"},
    {u"PsyRd", 117021, VT_R8, "1.000000"},
    {u"PsyTrellis", 117022, VT_R8, "0.000000"},
    {u"MVRangeThread", 117023, VT_I4, "-1"},
    {u"MVRange", 117024, VT_I4, "-1"},
    {u"Direct8x8Inference", 117025, VT_I4, "1"},
    {u"ChromaQpOffset", 117026, VT_I4, "0"},
    {u"FastPSkip", 117027, VT_BOOL, "-1"},
    {u"DctDecimate", 117028, VT_BOOL, "-1"},
    {u"DeadZoneInter", 117029, VT_I4, "21"},
    {u"DeadZoneIntra", 117030, VT_I4, "11"},
    {u"Psnr", 117031, VT_BOOL, "-1"},
    {u"Ssim", 117032, VT_BOOL, "-1"},
    {u"RepeatHeaders", 117033, VT_BOOL, "-1"},
    {u"GenerateAUD", 117034, VT_BOOL, "0"},
};
// ExtraData has id 103026, outside the 119 series of its neighbours and equal to MBDecision in
// kMPEGsRows, so search by id within one class's rows, not across tables.
inline const std::vector<DefaultRow> kVPXRows = {
    {u"EncodingTime", 119001, VT_I4, "1000000"},
    {u"ThreadCount", 119002, VT_I4, "1"},
    {u"Profile", 119003, VT_I4, "0"},
    {u"ErrorResilient", 119004, VT_I4, "0"},
    {u"MultiPassMode", 119005, VT_I4, "0"},
    {u"LagInFrames", 119006, VT_I4, "0"},
    {u"RCDropFrameThresh", 119007, VT_I4, "70"},
    {u"RCResizeAllowed", 119008, VT_I4, "0"},
    {u"RCResizeUpThresh", 119009, VT_I4, "60"},
    {u"RCResizeDownThresh", 119010, VT_I4, "30"},
    {u"RCEndUsage", 119011, VT_I4, "0"},
    {u"RCStatFileName", 119012, VT_BSTR, "c:/qxvpxpass.log"},
    {u"RCMinQuantizer", 119013, VT_I4, "4"},
    {u"RCMaxQuantizer", 119014, VT_I4, "63"},
    {u"RCUndershootPct", 119015, VT_I4, "95"},
    {u"RCOvershootPct", 119016, VT_I4, "200"},
    {u"RCBufferSize", 119017, VT_I4, "6000"},
    {u"RCBufferInitSize", 119018, VT_I4, "4000"},
    {u"RCBufferOptSize", 119019, VT_I4, "5000"},
    {u"RC2PassVBRBiasPct", 119020, VT_I4, "50"},
    {u"RC2PassVBRMinsectionPct", 119021, VT_I4, "0"},
    {u"RC2PassVBRMaxsectionPct", 119022, VT_I4, "400"},
    {u"KeyFrameMode", 119023, VT_I4, "1"},
    {u"KeyFrameMinDist", 119024, VT_I4, "0"},
    {u"KeyFrameMaxDist", 119025, VT_I4, "9999"},
    {u"ExtraData", 103026, VT_ARRAY | VT_UI1, "null"},
};
// The one table with 16-bit and unsigned values: VT_UI2, VT_UI4, and VT_I2 for the two search
// windows. It is what exercises those branches of Render. The ids have many gaps, such as 120003
// followed by 120006.
inline const std::vector<DefaultRow> kIntelRows = {
    {u"AsyncDepth", 120003, VT_UI2, "0"},
    {u"FourCC", 120006, VT_UI4, "842094158"},
    {u"PicStruct", 120018, VT_UI2, "1"},
    {u"ChromaFormat", 120019, VT_UI2, "1"},
    {u"CodecId", 120021, VT_UI4, "0"},
    {u"CodecProfile", 120022, VT_UI2, "0"},
    {u"CodecLevel", 120023, VT_UI2, "0"},
    {u"NumThread", 120024, VT_UI2, "0"},
    {u"TargetUsage", 120025, VT_UI2, "0"},
    {u"GopPicSize", 120026, VT_UI2, "0"},
    {u"GopRefDist", 120027, VT_UI2, "0"},
    {u"GopOptFlag", 120028, VT_UI2, "0"},
    {u"IdrInterval", 120029, VT_UI2, "0"},
    {u"RateControlMethod", 120030, VT_UI2, "1"},
    {u"InitialDelayInKB", 120031, VT_UI2, "0"},
    {u"QPI", 120032, VT_UI2, "0"},
    {u"BufferSizeInKB", 120033, VT_UI2, "0"},
    {u"QPP", 120035, VT_UI2, "0"},
    {u"MaxKbps", 120036, VT_UI2, "0"},
    {u"QPB", 120037, VT_UI2, "0"},
    {u"NumSlice", 120038, VT_UI2, "0"},
    {u"NumRefFrame", 120039, VT_UI2, "0"},
    {u"EncodedOrder", 120040, VT_UI2, "0"},
    {u"DecodedOrder", 120041, VT_UI2, "0"},
    {u"Protected", 120043, VT_UI2, "0"},
    {u"IOPattern", 120044, VT_UI2, "2"},
    {u"RateDistortionOpt", 120048, VT_UI2, "0"},
    {u"MECostType", 120049, VT_UI2, "0"},
    {u"MESearchType", 120050, VT_UI2, "0"},
    {u"MVSearchWindowX", 120051, VT_I2, "0"},
    {u"MVSearchWindowY", 120052, VT_I2, "0"},
    {u"EndOfSequence", 120053, VT_UI2, "0"},
    {u"FramePicture", 120054, VT_UI2, "0"},
    {u"CAVLC", 120055, VT_UI2, "0"},
    {u"RefPicListReordering", 120057, VT_UI2, "0"},
    {u"ResetRefList", 120058, VT_UI2, "0"},
    {u"IntraPredBlockSize", 120060, VT_UI2, "0"},
    {u"InterPredBlockSize", 120061, VT_UI2, "0"},
    {u"MVPrecision", 120062, VT_UI2, "0"},
    {u"MaxDecFrameBuffering", 120063, VT_UI2, "0"},
    {u"AUDelimiter", 120064, VT_UI2, "0"},
    {u"EndOfStream", 120065, VT_UI2, "0"},
    {u"PicTimingSEI", 120066, VT_UI2, "0"},
    {u"VuiNalHrdParameters", 120067, VT_UI2, "0"},
    {u"NumExtParam", 120068, VT_UI2, "0"},
    {u"AppleCompatible", 120070, VT_BOOL, "0"},
    {u"ExtraData", 120071, VT_ARRAY | VT_UI1, "null"},
};
// No entry of kVideoClasses refers to these rows, since they describe an audio class; a loop over
// that list does not cover them.
inline const std::vector<DefaultRow> kRMAudioRows = {
    {u"Flavor", 110000, VT_I4, "25"},    {u"Complexity", 110001, VT_I4, "2"},  {u"AudioMode", 110002, VT_I4, "0"},
    {u"CodecIndex", 110003, VT_I4, "0"}, {u"FormatIndex", 110004, VT_I4, "0"},
};

// Unlike the other tables that have ExtraData, this one lists it first, so code must not expect it
// in the last row.
inline const std::vector<DefaultRow> kExternalRows = {
    {u"ExtraData", 114001, VT_ARRAY | VT_UI1, "null"},
    {u"KeyFrameInterval", 114002, VT_I4, "0"},
    {u"Quality", 114003, VT_I4, "0"},
};
inline const std::vector<DefaultRow> kNoRows = {};

// Ties a class to what a new object of it should report. levels and levelIids are parallel: entry
// i of one belongs to entry i of the other, so they must be extended together and kept in the same
// order, base level first.
struct VideoClass {
  const char* name;
  // Points at a GUID defined elsewhere; the struct owns neither this nor the other pointers it
  // holds.
  const CLSID* clsid;
  const IID* iid;                                      // the class's default interface
  ULONG fcc;                                           // fccHandler of a new object
  // Pointers rather than copies, so a table used by two classes exists once. The tables are
  // namespace-scope objects and outlive any use from a test.
  std::vector<const std::vector<DefaultRow>*> levels;  // the rows of each level above the video one
  std::vector<const IID*> levelIids;                   // the interface of each of those levels
};

// The plain video class has no levels, because it adds nothing above the video one. For the other
// entries the last levelIids element equals iid. CQXH264ExtVideoFormat is the one with two levels:
// 47 rows from kH264Rows plus 34 from kH264ExtRows, 81 in all. A class added here needs its rows,
// its interface and its expected fcc together.
inline const std::vector<VideoClass> kVideoClasses = {
    {"CQXVideoFormat", &CLSID_CQXVideoFormat, &IID_IQXVideoFormat, 0xFFFFFFFF, {}, {}},
    {"CQXMPEG2VideoFormat",
     &CLSID_CQXMPEG2VideoFormat,
     &IID_IQXMPEG2VideoFormat,
     0x3247504D,
     {&kMPEG2Rows},
     {&IID_IQXMPEG2VideoFormat}},
    {"CQXH263VideoFormat",
     &CLSID_CQXH263VideoFormat,
     &IID_IQXH263VideoFormat,
     0xFFFFFFFF,
     {&kH263Rows},
     {&IID_IQXH263VideoFormat}},
    {"CQXMPEG4VideoFormat",
     &CLSID_CQXMPEG4VideoFormat,
     &IID_IQXMPEG4VideoFormat,
     0x44495658,
     {&kMPEG4Rows},
     {&IID_IQXMPEG4VideoFormat}},
    {"CQXH264VideoFormat",
     &CLSID_CQXH264VideoFormat,
     &IID_IQXH264VideoFormat,
     0xFFFFFFFF,
     {&kH264Rows},
     {&IID_IQXH264VideoFormat}},
    {"CQXMPEGsVideoFormat",
     &CLSID_CQXMPEGsVideoFormat,
     &IID_IQXMPEGsVideoFormat,
     0xFFFFFFFF,
     {&kMPEGsRows},
     {&IID_IQXMPEGsVideoFormat}},
    {"CQXWMVVideoFormat",
     &CLSID_CQXWMVVideoFormat,
     &IID_IQXWMVVideoFormat,
     0xFFFFFFFF,
     {&kWMVRows},
     {&IID_IQXWMVVideoFormat}},
    {"CQXRMVideoFormat",
     &CLSID_CQXRMVideoFormat,
     &IID_IQXRMVideoFormat,
     0xFFFFFFFF,
     {&kRMVideoRows},
     {&IID_IQXRMVideoFormat}},
    {"CQXExternalVideoFormat",
     &CLSID_CQXExternalVideoFormat,
     &IID_IQXExternalVideoFormat,
     0xFFFFFFFF,
     {&kExternalRows},
     {&IID_IQXExternalVideoFormat}},
    {"CQXH264ExtVideoFormat",
     &CLSID_CQXH264ExtVideoFormat,
     &IID_IQXH264ExtVideoFormat,
     0xFFFFFFFF,
     {&kH264Rows, &kH264ExtRows},
     {&IID_IQXH264VideoFormat, &IID_IQXH264ExtVideoFormat}},
    {"CQXVPXVideoFormat",
     &CLSID_CQXVPXVideoFormat,
     &IID_IQXVPXVideoFormat,
     0xFFFFFFFF,
     {&kVPXRows},
     {&IID_IQXVPXVideoFormat}},
    {"CQXIntelMediaVideoFormat",
     &CLSID_CQXIntelMediaVideoFormat,
     &IID_IQXIntelMediaVideoFormat,
     0xFFFFFFFF,
     {&kIntelRows},
     {&IID_IQXIntelMediaVideoFormat}},
};

// A value as the default tables write it: integers in decimal, doubles with six decimals,
// booleans as -1 or 0, strings as UTF-8, a byte array as "null" or "bytes:" and its bytes.
inline std::string Render(const VARIANT& v) {
  // Used by the VT_R8 case alone. snprintf cuts off at 63 characters plus the terminator, so a
  // huge double gives shortened text and not an overrun.
  char buf[64];
  switch (v.vt) {
    case VT_I2:
      return std::to_string(v.iVal);
    case VT_UI2:
      return std::to_string(v.uiVal);
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_UI4:
      return std::to_string(v.ulVal);
    case VT_R8:
      // Differences beyond the sixth decimal vanish: 0.0000001 renders as "0.000000". Values meant
      // to be told apart must differ by more than that.
      std::snprintf(buf, sizeof buf, "%.6f", v.dblVal);
      return buf;
    case VT_BOOL:
      // Prints the stored number instead of normalising it, so a boolean that holds 1 shows up as
      // "1" and fails against the expected "-1".
      return std::to_string(static_cast<int>(v.boolVal));
    case VT_BSTR:
      return qxcom::ToUtf8(v.bstrVal);
    case VT_UNKNOWN:
      // Shows only whether an object is present. Replacing one object with another leaves the
      // text, and so a Snapshot, unchanged.
      return v.punkVal ? "object" : "none";
    case VT_ARRAY | VT_UI1: {
      // A null array and an empty one stay distinct: the first gives "null", the second "bytes:"
      // with nothing after it.
      if (!v.parray) return "null";
      std::string out = "bytes:";
      // Starts at -1 so that a failed SafeArrayGetLBound is visible as "lbound-1:" in the result
      // and does not pass for a normal zero-based array.
      LONG lower = -1;
      SafeArrayGetLBound(v.parray, 1, &lower);
      // A lower bound other than 0 becomes part of the text, so two arrays with equal bytes but
      // different bounds compare unequal. Bytes 1 and 2 give "bytes:1,2," from bound 0 and
      // "bytes:lbound1:1,2," from bound 1.
      if (lower != 0) out += "lbound" + std::to_string(lower) + ":";
      const BYTE* data = static_cast<const BYTE*>(v.parray->pvData);
      // Reads the first bound only, which is the whole array as long as it has one dimension.
      for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) out += std::to_string(data[i]) + ",";
      return out;
    }
    default:
      // Gives unlisted types a visible text instead of failing: an empty VARIANT renders as "vt0",
      // a VT_I8 as "vt20".
      return "vt" + std::to_string(v.vt);
  }
}

// A readable property of an object's default interface, and the declared type of its put.
struct Property {
  std::u16string name;
  DISPID id;
  // Holds a type-description code, not a VARIANT one, and OtherValue switches on it in that form.
  VARTYPE putType;  // VT_EMPTY: no setter
};

// Walks the functions of the object's type information and folds each getter and its setter, which
// are separate entries with the same member id, into one Property. The result keeps the order of
// the getters in the type information.
inline std::vector<Property> PropertiesOf(IDispatch* object) {
  std::vector<Property> out;
  ComPtr<ITypeInfo> info;
  // EXPECT is used because gtest's fatal ASSERT macros work only in functions that return void.
  EXPECT_EQ(object->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    info->GetFuncDesc(i, &f);
    BSTR name = nullptr;
    UINT n = 0;
    // Room for one name means only the member's own name is fetched, not those of its parameters.
    info->GetNames(f->memid, &name, 1, &n);
    // GetNames hands over a BSTR that the caller must free. Adopting it at once covers the entries
    // that match neither branch below as well.
    Bstr owned = Bstr::Adopt(name);
    // The parameter count filters out indexed properties, which GetByName could not read as it
    // passes no arguments.
    if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0) {
      // Recorded as having no setter until a matching put turns up later in the walk.
      out.push_back({std::u16string(owned.view()), f->memid, VT_EMPTY});
    } else if (f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1) {
      // Matches against getters already collected, so a put is noticed only if it follows its get
      // in the type information. A property with a put but no get never enters the list, and one
      // set by reference (INVOKE_PROPERTYPUTREF) keeps VT_EMPTY.
      for (Property& p : out)
        if (p.id == f->memid) p.putType = f->lprgelemdescParam[0].tdesc.vt;
    }
    // Each GetFuncDesc needs its own release, and f must not be read afterwards; name and type
    // were copied out above.
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

// Turns a name into its DISPID the way a late-bound client does, without consulting the tables, so
// a row's id can be checked against the result.
inline DISPID IdOf(IDispatch* object, const std::u16string& name) {
  // GetIDsOfNames takes non-const strings, hence a local copy with a writable buffer.
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  // The HRESULT is dropped; a name that is not found is reported through this value, and a later
  // Invoke with it is what the caller sees fail.
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  return id;
}

// Reads through Invoke with no arguments, so it exercises the automation path and not the vtable
// getter.
inline Variant GetByName(IDispatch* object, const std::u16string& name) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant v;
  const HRESULT hr = object->Invoke(IdOf(object, name), GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                    &v, nullptr, nullptr);
  // A failed get marks the test as failed but still returns v, so a loop such as Snapshot's goes
  // on and reports the other properties too.
  EXPECT_EQ(hr, S_OK) << Utf8(name);
  return v;
}

// Returns the HRESULT without checking it, unlike GetByName, which leaves the caller to decide
// what to expect. The VARIANT parameter is a bitwise copy that shares the caller's string or
// array; nothing is freed here, so the caller keeps ownership.
inline HRESULT PutByName(IDispatch* object, const std::u16string& name, VARIANT value) {
  // Automation requires the new value of a property put to be a named argument with this id.
  // Without it, the standard dispatch implementation rejects the call.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return object->Invoke(IdOf(object, name), GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                        nullptr, nullptr);
}

// Builds a one-dimensional byte array that the caller owns and must destroy or put in a Variant. A
// non-zero lower makes an array whose bound Render reports.
inline SAFEARRAY* ByteVector(std::initializer_list<BYTE> bytes, LONG lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
  // An empty list may have a null begin(), which memcpy must not be given even for zero bytes.
  if (bytes.size()) std::memcpy(a->pvData, bytes.begin(), bytes.size());
  return a;
}

// A value of the put's type that differs from current; salt makes values of different
// properties (and objects) differ from each other.
inline Variant OtherValue(VARTYPE putType, const VARIANT& current, int salt) {
  // Stays VT_EMPTY if no case below fills it, and SetEveryProperty takes that as the sign to skip
  // the property. The numeric, boolean and string cases read current's union member without
  // looking at its vt, so current must come from a getter of the same type as the put.
  Variant v;
  switch (putType) {
    case VT_I2:
      v.vt = VT_I2;
      // The sum is computed as int and cut back to 16 bits. A current value of 0 with salt 3 gives
      // 103.
      v.iVal = static_cast<SHORT>(current.iVal + 100 + salt);
      break;
    case VT_UI2:
      v.vt = VT_UI2;
      // Wraps modulo 65536: 65500 with salt 3 gives 65603, stored as 67, which still differs from
      // the current value.
      v.uiVal = static_cast<USHORT>(current.uiVal + 100 + salt);
      break;
    case VT_I4:
      v.vt = VT_I4;
      v.lVal = current.lVal + 1000 + salt;
      break;
    case VT_UI4:
      v.vt = VT_UI4;
      v.ulVal = current.ulVal + 1000u + static_cast<ULONG>(salt);
      break;
    case VT_R8:
      v.vt = VT_R8;
      // A quarter is exact in binary and visible within Render's six decimals: 0.5 with salt 2
      // becomes 2.75, rendered as "2.750000".
      v.dblVal = current.dblVal + 0.25 + salt;
      break;
    case VT_BOOL:
      v.vt = VT_BOOL;
      // Only two values exist, so salt plays no part: two objects that start from equal booleans
      // end up with equal ones whatever their salts.
      v.boolVal = current.boolVal ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    case VT_BSTR:
      // Keeping the current text inside a longer one guarantees a difference: "c:/h264.pass" with
      // salt 4 becomes "d:/other <&> c:/h264.pass#4". The characters <, & and > are special in
      // XML, so a value carried through it unescaped would not come back intact.
      v = Variant(u"d:/other <&> " + std::u16string(qxcom::View(current.bstrVal)) + u"#" +
                  qxcom::Utf8ToUtf16(std::to_string(salt)));
      break;
    // Type information may describe the array parameter directly or by reference; the value put is
    // a plain array in both cases.
    case VT_SAFEARRAY:
    case VT_SAFEARRAY | VT_BYREF:
      v.vt = VT_ARRAY | VT_UI1;
      // current is ignored here, so the result differs from it only if the earlier bytes came from
      // another salt. The bytes include both extremes, 0 and 255, and the casts wrap: salt 40
      // gives 40, 0, 255 and 24, as 280 is cut to 8 bits.
      v.parray = ByteVector({static_cast<BYTE>(salt), 0, 255, static_cast<BYTE>(salt * 7)});
      break;
    default:
      break;  // interfaces do not travel through the settings
  }
  return v;
}

// Every property with a setter of object set to a value other than its current one, through
// automation; the names set.
inline std::vector<std::u16string> SetEveryProperty(IDispatch* object, int salt) {
  std::vector<std::u16string> set;
  // The list is built once before the loop, while current values are read one at a time just
  // before each put, so a put that alters a later property is taken into account.
  for (const Property& p : PropertiesOf(object)) {
    if (p.putType == VT_EMPTY) continue;
    // salt advances for each property with a setter, including those skipped on the next line.
    // Adding a setter to an interface therefore shifts the values given to the properties after
    // it.
    Variant value = OtherValue(p.putType, GetByName(object, p.name), salt++);
    if (value.vt == VT_EMPTY) continue;
    // A rejected put fails the test but does not end the loop, and the name is still added to the
    // result, so the list means attempted and not necessarily accepted.
    EXPECT_EQ(PutByName(object, p.name, value), S_OK) << Utf8(p.name);
    set.push_back(p.name);
  }
  return set;
}

// Every readable property of object, by name, as Render writes it.
inline std::vector<std::pair<std::u16string, std::string>> Snapshot(IDispatch* object) {
  std::vector<std::pair<std::u16string, std::string>> out;
  // Entries follow the type information's order, so snapshots of two objects of one class can be
  // compared element by element. Reading is all it does: taken before and after SetEveryProperty,
  // two snapshots show which properties changed.
  for (const Property& p : PropertiesOf(object)) out.emplace_back(p.name, Render(GetByName(object, p.name)));
  return out;
}

}  // namespace formatdesk_video_test
