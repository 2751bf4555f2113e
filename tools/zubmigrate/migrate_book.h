// --pdf-book: every exported job of a run as a page of one PDF, in the
// order of the report, with an outline by the folder it is mirrored in.
#pragma once

#include "job_export.h"
#include "migrate_types.h"

#include <string>

class BookPages {
  public:
    // book: opened, or not used; dest: the run's DEST, which the folders
    // are named below.
    BookPages(zub3::PdfBook& book, std::string dest) : book_(book), dest_(std::move(dest)) {}

    // r's page, when it has one; after a fault, nothing more.
    void add(const JobResult& r);
    // The book put in place; "" or why it is not.
    std::string close();

  private:
    zub3::PdfBook& book_;
    std::string dest_;
    std::string fault_;
};
