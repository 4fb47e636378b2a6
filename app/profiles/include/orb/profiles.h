#pragma once
// Output profiles: a named set of conversion settings made of a video and an audio format
// object of Formatdesk, the output file type, the post-conversion actions and a block of
// additional parameters.
//
//   XMLProfile   name, description, comment and the XML node protocol
//   AVProfile    the two formats, their values, and the rules that adapt them to a source
//   SWFProfile   the Flash output profile (file type 7 ".swf" or 10 ".flv")
//
// VideoFormatHandler and AudioFormatHandler each hold one format object and answer what the
// profile editor asks about codecs. The format objects are created through COM (Formatdesk's
// classes and serialiser, the family's video-file reader for the formats a file type offers);
// when a component is missing the profile answers 0, empty texts and failing result codes, and
// never throws.
//
// A profile's formats are its own: every path that brings a format in takes a duplicate or a
// fresh object from the serialiser, except SetVideoFormat / SetAudioFormat, which take the
// object they are given.
//
// Texts are UTF-8. Everything runs on the GUI thread and takes no lock.
#include <memory>
#include <string>
#include <string_view>

#include "orb/codec_types.h"
#include "orb/final_actions.h"
#include "orb/xml_wrapper.h"
#include "qx/formatdesk.h"

struct IVideoFile3;

class VideoFormatHandler final {
 public:
  // Adopts the caller's reference (adds none).
  explicit VideoFormatHandler(IQXVideoFormat* format = nullptr) : Format(qxcom::ComPtr<IQXVideoFormat>::Attach(format)) {}

  std::string GetCodecName() const;  // empty without a format
  ULONG GetFccHandler() const;       // 0 without a format
  LONG GetInternalCodecType() const;
  // Same FourCC (letters in either case) and the same internal codec type; false for null.
  bool IsSameCodec(const VideoFormatHandler* other) const;

  qxcom::ComPtr<IQXVideoFormat> Format;
};

class AudioFormatHandler final {
 public:
  explicit AudioFormatHandler(IQXAudioFormat* format = nullptr) : Format(qxcom::ComPtr<IQXAudioFormat>::Attach(format)) {}

  std::string GetCodecName() const;
  LONG GetFormatTag() const;
  // False for null or different format tags; true when either has no format; two RealAudio
  // formats only with the same format and codec index; true otherwise.
  bool IsSameCodec(const AudioFormatHandler* other) const;

  qxcom::ComPtr<IQXAudioFormat> Format;
};

class XMLProfile {
 public:
  XMLProfile() = default;
  XMLProfile(const XMLProfile&) = delete;
  XMLProfile& operator=(const XMLProfile&) = delete;
  virtual ~XMLProfile() = default;

  // A new profile of the same class with its defaults.
  virtual std::unique_ptr<XMLProfile> CreateNew() const = 0;
  // True for an element named exactly "profile".
  virtual bool CanLoad(const XML::XMLNodeWrapper& node) const;
  virtual bool CanSave(const XML::XMLNodeWrapper& node) const;
  // Read or write the profile element (the "name", "description" and "comment" attributes at
  // this level).
  virtual bool Load(const XML::XMLNodeWrapper& node);
  virtual bool Save(const XML::XMLNodeWrapper& node) const;
  // Called after a successful LoadFromNode.
  virtual void AfterLoad() {}
  virtual void SetName(std::string_view name) { Name = name; }
  virtual void SetDescription(std::string_view text) { Description = text; }
  virtual void SetComment(std::string_view text) { Comment = text; }

  bool LoadFromNode(const XML::XMLNodeWrapper& node);
  bool SaveToNode(const XML::XMLNodeWrapper& node) const;
  // The profile as the text of a document whose element is "profile", and back.
  bool SaveToXMLText(std::string* text) const;
  bool LoadFromXMLText(std::string_view text);
  // Makes this profile a complete, independent copy of source through its XML form.
  bool Assign(const XMLProfile* source);

  std::string Name = "New profile";
  std::string Description;
  std::string Comment;
};

class AVProfile : public XMLProfile {
 public:
  // The one object that asks the family's video-file reader which formats an output file
  // type offers. The reader is created on the first request and kept; each request switches
  // it to the file type asked for when it describes another.
  class MediaFormatInformer {
   public:
    MediaFormatInformer();
    MediaFormatInformer(const MediaFormatInformer&) = delete;
    MediaFormatInformer& operator=(const MediaFormatInformer&) = delete;
    ~MediaFormatInformer();

    bool SelectFileType(int type);
    int GetVideoFormatCount(int type);
    int GetAudioFormatCount(int type);
    // A duplicate of offered format index, owned by the caller; E_FAIL without one.
    HRESULT GetVideoFormat(int type, int index, qxcom::ComPtr<IQXVideoFormat>* out);
    HRESULT GetAudioFormat(int type, int index, qxcom::ComPtr<IQXAudioFormat>* out);
    // Releases the reader; the next request creates a new one. The program calls it before
    // the component libraries go away at exit.
    void Reset();

   private:
    qxcom::ComPtr<IVideoFile3> reader_;
  };
  static MediaFormatInformer& Informer();

  // Empty texts and actions; the first video and audio format the informer offers for the
  // file type (none when it has none).
  explicit AVProfile(int fileType);

  bool Load(const XML::XMLNodeWrapper& node) override;
  bool Save(const XML::XMLNodeWrapper& node) const override;

  // The formats of one conversion from the profile's formats and those of the source (which
  // may be null): values the profile leaves 0 come from the source. *out gets a new object.
  virtual HRESULT MakeVideoFormat(IUnknown** out, IUnknown* source) const;
  virtual HRESULT MakeAudioFormat(IUnknown** out, IUnknown* source) const;
  virtual int GetFileType() const { return 0; }
  // Unless keep, writes the profile's current values into format (the values survive a codec
  // change). A RealAudio format keeps its own audio values.
  virtual bool ApplyVideoSettings(IQXVideoFormat* format, bool keep);
  virtual bool ApplyAudioSettings(IQXAudioFormat* format, bool keep);

  // Values of the formats; 0 without a format object.
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual double GetFrameRate() const;
  virtual int GetVideoBitrate() const;
  virtual int GetAspectRatioX() const;
  virtual int GetAspectRatioY() const;
  virtual int GetChannels() const;
  virtual int GetSampleRate() const;
  virtual int GetSampleSize() const;
  virtual int GetAudioBitrate() const;
  virtual std::string GetExtension() const { return {}; }
  // Setters do nothing without a format object.
  virtual void SetWidth(int value);
  virtual void SetHeight(int value);
  virtual void SetFrameRate(double value);
  virtual void SetVideoBitrate(int value);
  virtual void SetAspectRatioX(int value);
  virtual void SetAspectRatioY(int value);
  virtual void SetChannels(int value);
  virtual void SetSampleRate(int value);
  virtual void SetSampleSize(int value);
  virtual void SetAudioBitrate(int value);

  // The handlers hold the profile's own format objects.
  const VideoFormatHandler& GetVideoFormatHandler() const { return video_; }
  const AudioFormatHandler& GetAudioFormatHandler() const { return audio_; }
  // Takes format (a new reference) after ApplyVideoSettings (format, keep); false for null.
  bool SetVideoFormat(IQXVideoFormat* format, bool keep);
  bool SetAudioFormat(IQXAudioFormat* format, bool keep);
  // Takes a duplicate of the handler's format, keeping the profile's values.
  HRESULT ChangeVideoFormat(const VideoFormatHandler* handler);
  HRESULT ChangeAudioFormat(const AudioFormatHandler* handler);
  // The formats the file type offers, through the informer.
  int GetVideoFormatCount() const;
  int GetAudioFormatCount() const;
  HRESULT GetAvailableVideoFormat(int index, std::unique_ptr<VideoFormatHandler>* out) const;
  HRESULT GetAvailableAudioFormat(int index, std::unique_ptr<AudioFormatHandler>* out) const;

  FinalActionList FinalActions;
  // The profile's "AdditionalParam" element as XML text, kept as read.
  std::string AdditionalParam;

 protected:
  VideoFormatHandler video_;
  AudioFormatHandler audio_;
};

class SWFProfile : public AVProfile {
 public:
  SWFProfile();

  std::unique_ptr<XMLProfile> CreateNew() const override;
  bool Load(const XML::XMLNodeWrapper& node) override;
  bool Save(const XML::XMLNodeWrapper& node) const override;
  int GetFileType() const override { return FileType; }
  std::string GetExtension() const override { return FileType == 10 ? ".flv" : ".swf"; }
  // Only 7 (Flash movie) and 10 (Flash video) are taken; other values are ignored.
  virtual void SetFileType(int type);

  int FileType = 7;
};
