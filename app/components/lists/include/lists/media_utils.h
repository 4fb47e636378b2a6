#pragma once
// Mediautils: media samples of Framekit made and filled from the program's side (BGRA frames,
// PCM silence, time stamps), frames converted through Framekit's frame transform with a
// Formatdesk video format, frames to and from bitmaps and pixel arrays, and size and bitrate
// estimates for DVD and Blu-ray recordings. Every library object is created through COM by
// class identifier; what is handed back carries one reference for the caller. Times are
// milliseconds.
//
// BGRA frame: ColorSpace 0x80000040 (rows bottom-up; 0x40 top-down), plane 0 only, stride
// Width x 4, buffer exactly Width x 4 x Height bytes.
#include "qx/family_components.h"
#include "qx/framekit.h"
#include "vcl/graphics.h"

bool CreateVideoData(long width, long height, long aspectX, long aspectY, IUnknown** frame);
bool CreateAudioData(long sampleRate, long bitsPerSample, long channels, double durationMs, IUnknown** data);
bool SetTimeData(IUnknown* sample, double timeStamp, double duration);
bool TransformVideoData(long width, long height, long aspectX, long aspectY, long colorSpace,
                        IQXVideoFrameTransform* transform, IUnknown* frame, IUnknown** result);
// Hands the frame to an outside image transform (its fifth own method), releases what that
// hands back, and takes the picture at width x height from it (its fifty-fifth).
bool TransformVideoData(long width, long height, IImageTransform3* transform, IUnknown* frame, IUnknown** result);
bool VideoDataToBGRAVideoData(IUnknown* frame, IUnknown** result);
// The pixels live in the holder, which the caller releases when done with them.
bool VideoDataToByteArray(IUnknown* frame, IUnknown** holder, unsigned char** pixels, long& width, long& height);
bool ByteArrayToVideoData(const unsigned char* pixels, long width, long height, IUnknown** frame, bool bottomUp);
bool VideoDataToBitmap(IUnknown* frame, vcl::TBitmap** bitmap);
bool BitmapToVideoData(vcl::TBitmap* bitmap, IUnknown** frame, bool bottomUp, bool keepAlpha);
bool FillMediaDataByColor(long color, IUnknown* frame, IUnknown** result);

double EstimateDVDSize(long videoBitrate, long audioBitrate, double frameRate, double durationMs);
long EstimateDVDVideoBitrate(double size, double frameRate, double durationMs, long audioBitrate);
double EstimateBluRaySize(long videoBitrate, double frameRate, long audioBits, long channels, long sampleRate,
                          double durationMs);
long EstimateBluRayVideoBitrate(double size, double durationMs, double frameRate, long audioBits, long channels,
                                long sampleRate);
