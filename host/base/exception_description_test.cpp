/*
 * Checks the wording of class library exceptions, first through the cause tables alone and then
 * through whole exception objects, which the function under test releases.
 */
#include "host/base/exception_description.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/classlib/exceptions.h"

namespace {

// Every cause the class library has reads as words, never as its number.
TEST(ExceptionDescriptionTest, EveryCauseReadsAsWords) {
  // Walks the enum from its first to its last cause. If the table were a row short, the last cause
  // would get the "unknown cause" fallback, which the search for "cause" catches.
  for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
    const std::string text = FileCauseText(cause);
    EXPECT_EQ(text.find("cause"), std::string::npos) << cause << ": " << text;
    EXPECT_EQ(text.find(std::to_string(cause)), std::string::npos) << cause << ": " << text;
  }
  for (int cause = CArchiveException::none; cause <= CArchiveException::badSchema; ++cause) {
    const std::string text = ArchiveCauseText(cause);
    EXPECT_EQ(text.find("cause"), std::string::npos) << cause << ": " << text;
  }
  // One the table does not know is still said to be a cause, with its number.
  EXPECT_EQ(ArchiveCauseText(99), "archive error of unknown cause 99");
  // A negative cause must not index the table either.
  EXPECT_EQ(FileCauseText(-2), "file error of unknown cause -2");
}

TEST(ExceptionDescriptionTest, AnExceptionIsDescribedByItsCauseOrTheSystemsError) {
  struct Case {
    CException* Exception;
    const char* Text;
  };
  // The two file cases cover both sources of words: -1 as system error falls back to the cause,
  // while ENOENT takes precedence over it.
  const Case cases[] = {
      {new CArchiveException(CArchiveException::endOfFile), "it ends in the middle of an object"},
      {new CArchiveException(CArchiveException::badClass),
       "an object of a class this program does not know"},
      {new CFileException(CFileException::invalidFile, -1),
       "an object's data is cut short or cannot be right"},
      {new CFileException(CFileException::fileNotFound, ENOENT), "No such file or directory"},
      {new CMemoryException(), "out of memory"},
  };
  // Each call deletes its exception, so a case can be described only once and its pointer must not
  // be used afterwards.
  for (const Case& c : cases) EXPECT_EQ(DescribeClassLibraryException(c.Exception), c.Text);
}

}  // namespace
