#pragma once
// The order module's initialisation, run once per start (step "15."): reads
// the POS parameters into ctx.startValues, repairs the business date, sets up
// the customer display port, tells the operator about wrong settings and
// widens three columns of older store databases.
#include <QString>

namespace qz {

struct DataContext;

void InitQZ3(DataContext& ctx);

// The customer display type and port after the rules: "SCREEN" type makes the
// port "SCREEN"; then an empty port empties the type and an empty type the port.
void customerDisplayRule(const QString& type, const QString& port, QString* typeOut, QString* portOut);

}  // namespace qz
