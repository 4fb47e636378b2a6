#pragma once
// INI sources: TCustomIniFile with its readers and writers, TMemIniFile (the text held in
// memory, written to its file by UpdateFile) and TIniFile (each write goes to the file at once).
//
// Text form: "[section]" lines, "key=value" lines, ';' or '#' starting a comment; blanks around
// names and values are dropped. Section and key names compare without case; sections and keys
// keep the order in which they were first read or written. Files are UTF-8 and written to a
// temporary name that replaces the file, so a failed write leaves the old file whole.
// Sections and keys are indexed by their names without case: reading a text and looking a
// name up take time in proportion to the text and the name, however many keys there are.
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include "vcl/classes.h"

namespace vcl {

class TCustomIniFile {
 public:
  explicit TCustomIniFile(QString fileName) : fileName_(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;

  const QString& FileName() const { return fileName_; }

  virtual QString ReadString(const QString& section, const QString& key, const QString& def) const = 0;
  virtual void WriteString(const QString& section, const QString& key, const QString& value) = 0;
  virtual void ReadSection(const QString& section, TStrings& keys) const = 0;
  virtual void ReadSections(TStrings& sections) const = 0;
  virtual void EraseSection(const QString& section) = 0;
  virtual void DeleteKey(const QString& section, const QString& key) = 0;
  virtual bool UpdateFile() = 0;

  // A decimal number with an optional sign, or hexadecimal after "$", "0x" or "0X" (with an
  // optional sign before it); hexadecimal up to 8 digits wraps to 32 bits as VCL's does
  // ($FF000013 reads as -16777197). Anything else, or a decimal number beyond 32 bits, gives
  // the default.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  void WriteInteger(const QString& section, const QString& key, int value);
  // VCL's: the integer is not 0.
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  void WriteBool(const QString& section, const QString& key, bool value);
  // VCL's: from the section's key list; a section without keys does not exist.
  virtual bool SectionExists(const QString& section) const;
  virtual bool ValueExists(const QString& section, const QString& key) const;

 private:
  QString fileName_;
};

// Parses an integer as ReadInteger does; false when the text is none.
bool ParseIniInteger(const QString& text, int* value);

class TMemIniFile : public TCustomIniFile {
 public:
  // Reads the file when it exists; an empty name keeps the text in memory only.
  explicit TMemIniFile(const QString& fileName = QString());

  QString ReadString(const QString& section, const QString& key, const QString& def) const override;
  void WriteString(const QString& section, const QString& key, const QString& value) override;
  void ReadSection(const QString& section, TStrings& keys) const override;
  void ReadSections(TStrings& sections) const override;
  void EraseSection(const QString& section) override;
  void DeleteKey(const QString& section, const QString& key) override;
  // From the index, without listing the section's keys.
  bool SectionExists(const QString& section) const override;
  bool ValueExists(const QString& section, const QString& key) const override;
  // Writes the text to the file; false without a file name or when writing fails.
  bool UpdateFile() override;

  // The whole text, or replacing it.
  QString Text() const;
  void SetText(const QString& text);
  void Clear();

 protected:
  // A name as QString's comparison without case sees it (each UTF-16 unit folded, a surrogate
  // pair as its character): two names compare equal without case exactly when these are equal.
  using FoldedName = std::u32string;
  static FoldedName Fold(const QString& name);
  struct Entry {
    QString key, value;
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
    std::unordered_map<FoldedName, size_t> index;  // key -> position in entries
    Entry* FindEntry(const QString& key);
    const Entry* FindEntry(const QString& key) const;
    // A new key at the end; the first of a name stays (false, nothing added) when it exists.
    bool AddEntry(const QString& key, const QString& value);
    void EraseEntry(const QString& key);
  };
  const Section* Find(const QString& section) const;
  Section* Find(const QString& section);
  // The section of the name, added at the end when there is none.
  Section& FindOrAdd(const QString& section);
  std::vector<Section> sections_;
  std::unordered_map<FoldedName, size_t> sectionIndex_;  // name -> position in sections_
};

class TIniFile : public TMemIniFile {
 public:
  explicit TIniFile(const QString& fileName) : TMemIniFile(fileName) {}
  void WriteString(const QString& section, const QString& key, const QString& value) override;
  void EraseSection(const QString& section) override;
  void DeleteKey(const QString& section, const QString& key) override;
};

}  // namespace vcl
