#pragma once
// XMLProfileList: the program's store of output profiles, an owning ordered list with a
// prototype profile whose CreateNew makes every profile the list adds or loads, and the
// reader and writer of the profile file:
//
//   <profileset ver="N">
//     <profile name=".." description=".." comment="..">
//       <videoinfo filetype="7"><format>(the serialiser's format element)</format></videoinfo>
//       <audioinfo><format>...</format></audioinfo>
//       <final_actions>...</final_actions>
//       <AdditionalParam>(kept verbatim)</AdditionalParam>
//     </profile>
//   </profileset>
//
// A profile element from which neither format can be read (a damaged profile) is kept aside as
// its XML text, in its place among the others, and written back unchanged by every save, so a
// save never loses it; TakeUnreadableNotice names such profiles once, for one message. Saving goes
// through a temporary file that replaces the profile file only when it was written whole, so
// a failed save never damages the old file. No operation throws; failures answer false (or
// null) and GetLastError says why.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orb/orb_safe_list.h"
#include "orb/profiles.h"
#include "orb/xml_wrapper.h"

class XMLProfileList {
 public:
  // Takes ownership of the prototype, which may be null (then nothing can be added or loaded).
  explicit XMLProfileList(std::unique_ptr<XMLProfile> prototype);
  XMLProfileList(const XMLProfileList&) = delete;
  XMLProfileList& operator=(const XMLProfileList&) = delete;
  virtual ~XMLProfileList();

  // The "ver" of the file's "profileset" (0 when absent); false when the file holds no
  // "profileset". The list is not touched.
  virtual bool GetFileVersion(const std::string& path, int* version);
  // Replace the whole list by the profiles of the file or text; true when any was read.
  virtual bool LoadFromFile(const std::string& path);
  // Writes the list; true only when the file was written. An empty list writes nothing.
  virtual bool SaveToFile(const std::string& path);
  virtual bool LoadFromXML(std::string_view text);
  virtual bool SaveToXML(std::string* text);
  // A new profile from the prototype, appended or inserted at index (0..Count); null
  // without a prototype or for an index outside that range. The list owns it.
  virtual XMLProfile* Add();
  virtual XMLProfile* Insert(int index);
  virtual void Delete(int index);  // nothing outside 0..Count-1
  virtual void Clear();
  virtual int Count() const { return Profiles.Count(); }
  virtual XMLProfile* Get(int index) const { return Profiles.Get(index); }  // null outside the list
  virtual std::string GetName() const { return Name; }
  virtual void SetName(std::string_view name) { Name = name; }
  // Appends the profiles of a "profileset" document; true when the list then holds any.
  virtual bool LoadFromDocument(XML::XMLDocumentWrapper document);
  // Replaces the document's content by the list; true when any profile was written.
  virtual bool SaveToDocument(XML::XMLDocumentWrapper document);

  // Profile elements of the last document read that could not be read, kept as they stood.
  int UnreadableCount() const { return static_cast<int>(unreadable_.size()); }
  // The names ("name" attribute, may be empty) of the profiles that could not be read and have
  // not been named before; afterwards empty until a document brings other unreadable ones.
  // Clear drops the kept profiles (they are profiles of the list), not what is still to tell.
  std::vector<std::string> TakeUnreadableNotice();

  XMLProfile* GetPrototype() const { return prototype_.get(); }
  // Why the last load or save failed (the file, and the line and column of broken XML);
  // empty after a success.
  const std::string& GetLastError() const { return lastError_; }

  OrbSafeList<XMLProfile> Profiles;
  std::string Name;  // kept in memory only
  int Version = 0;   // the "ver" of the last document read, written back unchanged

 private:
  bool LoadDocument(XML::XMLDocumentWrapper document, const std::string& what);
  std::unique_ptr<XMLProfile> prototype_;
  std::string lastError_;
  // A profile element that could not be read: its XML, its name, and how many readable
  // profiles stood before it.
  struct Unreadable {
    std::string xml, name;
    int before = 0;
  };
  std::vector<Unreadable> unreadable_;
  std::vector<std::string> notice_;
  std::set<std::string> told_;  // the XML of profiles named in a notice
};
