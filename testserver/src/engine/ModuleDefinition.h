#pragma once
// The header of a CREATE VIEW, PROCEDURE, FUNCTION or TRIGGER: what kind of module it is, its name,
// its options and, for a view, its SELECT. The body of a procedure, function or trigger is kept as
// text only; the server stores it but never runs it.

#include "engine/Lexer.h"
#include "engine/Translator.h"

#include <optional>
#include <string>
#include <vector>

namespace ts {

struct ModuleDefinition {
    std::string kind; // VIEW, PROCEDURE, FUNCTION, TRIGGER: as messages name the statement
    std::string xtype; // V, P, FN, IF, TF, TR
    std::vector<std::string> nameParts;
    std::string writtenName;
    bool encrypted = false; // WITH ENCRYPTION
    bool schemaBound = false; // WITH SCHEMABINDING
    bool recompile = false; // WITH RECOMPILE
    bool nullOnNullInput = false; // RETURNS NULL ON NULL INPUT
    bool executeAsOwner = false; // EXECUTE AS OWNER
    // A view: its column list (may be empty) and its SELECT, tokens [selectBegin, selectEnd).
    std::vector<std::string> columnNames;
    size_t selectBegin = 0;
    size_t selectEnd = 0;
    bool checkOption = false; // WITH CHECK OPTION
    // A trigger: its table and events.
    std::vector<std::string> tableParts;
    std::string tableWritten;
    bool insteadOf = false;
    bool onInsert = false;
    bool onUpdate = false;
    bool onDelete = false;
    bool notForReplication = false;

    // "Cannot drop the procedure ..." and the like name the kind in lower case.
    std::string kindWord() const;
};

// Whether toks[i] begins CREATE VIEW, CREATE PROC[EDURE], CREATE FUNCTION or CREATE TRIGGER; `kind`
// gets VIEW, PROCEDURE, FUNCTION or TRIGGER.
bool isModuleCreate(const std::vector<Token>& toks, size_t i, std::string* kind = nullptr);
// Whether toks[i] begins DROP VIEW, DROP PROC[EDURE], DROP FUNCTION or DROP TRIGGER.
bool isModuleDrop(const std::vector<Token>& toks, size_t i, std::string* kind = nullptr);
// The header of the CREATE at toks[b]; the module's text runs to toks[e - 1], the end of its batch.
// Throws SqlError (102, 156 near the token that does not fit).
ModuleDefinition parseModuleDefinition(const std::vector<Token>& toks, size_t b, size_t e);
// Error 111: a CREATE of a module that is not the first statement of its batch.
SqlError notFirstInBatch(const std::string& kind);
// The first CREATE VIEW/PROCEDURE/FUNCTION/TRIGGER that begins any but the first of `statements`.
std::optional<SqlError> moduleBatchError(const std::vector<Token>& toks,
                                         const std::vector<std::pair<size_t, size_t>>& statements);

} // namespace ts
