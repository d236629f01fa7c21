-- Store database, PostgreSQL. Every table the service reads or writes.
-- RNo is the row id each insert reads back with the new-row-id query.
-- Identifiers are unquoted, so PostgreSQL folds them to lower case.

-- parameters, codes, numbers, application log
CREATE TABLE xxPARAM (
  RNo SERIAL PRIMARY KEY,
  ParamID VARCHAR(40) NOT NULL,
  ParamName VARCHAR(100),
  ParamValue VARCHAR(255),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX xxPARAM_ParamID ON xxPARAM (ParamID);

CREATE TABLE xxCODETYPE (
  RNo SERIAL PRIMARY KEY,
  CodeType VARCHAR(20) NOT NULL,
  CodeDscp VARCHAR(60),
  SysFlag VARCHAR(1),
  CodeLen INTEGER,
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX xxCODETYPE_CodeType ON xxCODETYPE (CodeType);

CREATE TABLE xxCODE (
  RNo SERIAL PRIMARY KEY,
  CodeType VARCHAR(20) NOT NULL,
  Code VARCHAR(20) NOT NULL,
  Dscp VARCHAR(100),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX xxCODE_TypeCode ON xxCODE (CodeType, Code);

CREATE TABLE xxNO (
  NoCode VARCHAR(20) NOT NULL,
  NoBy VARCHAR(20) NOT NULL,
  NoNext INTEGER NOT NULL DEFAULT 1,
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP,
  PRIMARY KEY (NoCode, NoBy)
);

CREATE TABLE xxAPLOG (
  RNo SERIAL PRIMARY KEY,
  UserID VARCHAR(20),
  LoginWS VARCHAR(60),
  ProgID VARCHAR(40),
  ActionID VARCHAR(40),
  LogMsg VARCHAR(1000),
  Remark VARCHAR(255),
  FileDate TIMESTAMP
);
CREATE INDEX xxAPLOG_FileDate ON xxAPLOG (FileDate);

-- users (also in the menu database)
CREATE TABLE ID_User (
  RNo SERIAL PRIMARY KEY,
  GrpID VARCHAR(20),
  UserID VARCHAR(20) NOT NULL,
  UserName VARCHAR(40),
  UserPWD VARCHAR(100),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX ID_User_UserID ON ID_User (UserID);

-- areas, tables, kitchen ports
CREATE TABLE TBLAREA (
  RNo SERIAL PRIMARY KEY,
  AreaNo INTEGER NOT NULL,
  AreaName VARCHAR(40),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX TBLAREA_AreaNo ON TBLAREA (AreaNo);

CREATE TABLE TBLINFO (
  RNo SERIAL PRIMARY KEY,
  AreaNo INTEGER NOT NULL,
  TblNo INTEGER NOT NULL,
  TblName VARCHAR(20) NOT NULL,
  TblType VARCHAR(10),
  TblSeat INTEGER DEFAULT 0,
  SeqCount INTEGER DEFAULT 0,
  DispTop INTEGER DEFAULT 0,
  DispLeft INTEGER DEFAULT 0,
  DispWidth INTEGER DEFAULT 0,
  DispHeight INTEGER DEFAULT 0,
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX TBLINFO_TblName ON TBLINFO (TblName);
CREATE INDEX TBLINFO_AreaTbl ON TBLINFO (AreaNo, TblNo);

CREATE TABLE KPORT (
  RNo SERIAL PRIMARY KEY,
  KPort VARCHAR(10) NOT NULL,
  KPortType VARCHAR(10),
  KPortName VARCHAR(40),
  PrintList VARCHAR(1),
  PrintItem VARCHAR(1),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE UNIQUE INDEX KPORT_KPort ON KPORT (KPort);

-- menu
CREATE TABLE MENUTYPE (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  TypeName VARCHAR(40),
  Price1Cap VARCHAR(20),
  Price2Cap VARCHAR(20),
  Price3Cap VARCHAR(20),
  Discount VARCHAR(10),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX MENUTYPE_TypeNo ON MENUTYPE (TypeNo);

CREATE TABLE MENUITEM (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  ItemNo INTEGER,
  ItemName VARCHAR(60) NOT NULL,
  ItemType VARCHAR(10),
  Price1 NUMERIC(12,2) DEFAULT 0,
  Price2 NUMERIC(12,2) DEFAULT 0,
  Price3 NUMERIC(12,2) DEFAULT 0,
  KPtype VARCHAR(10),
  OpenCode VARCHAR(20),
  ItemCode VARCHAR(20),
  ImgFile VARCHAR(100),
  Remark VARCHAR(255),
  CtrlFlag VARCHAR(10),
  AvailTime VARCHAR(40),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX MENUITEM_TypeItem ON MENUITEM (TypeNo, ItemNo);
CREATE INDEX MENUITEM_TypeName ON MENUITEM (TypeNo, ItemName);

CREATE TABLE MENUNOTE (
  RNo SERIAL PRIMARY KEY,
  TypeNo INTEGER NOT NULL,
  ListNo INTEGER,
  ItemNote VARCHAR(100),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX MENUNOTE_TypeList ON MENUNOTE (TypeNo, ListNo);

CREATE TABLE MATLIST (
  RNo SERIAL PRIMARY KEY,
  MatNo VARCHAR(20),
  MatType VARCHAR(20),
  MatName VARCHAR(60),
  MatUnit VARCHAR(10),
  MatPrice NUMERIC(12,2) DEFAULT 0,
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);

CREATE TABLE MATUSAGE (
  RNo SERIAL PRIMARY KEY,
  MatName VARCHAR(60),
  ItemName VARCHAR(60),
  UQty1 NUMERIC(12,3) DEFAULT 0,
  UQty2 NUMERIC(12,3) DEFAULT 0,
  UQty3 NUMERIC(12,3) DEFAULT 0,
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);

CREATE TABLE SHIFT (
  RNo SERIAL PRIMARY KEY,
  ShiftID VARCHAR(10),
  ShiftName VARCHAR(40),
  TimeB VARCHAR(10),
  TimeE VARCHAR(10),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);

CREATE TABLE RPTTIMESET (
  RNo SERIAL PRIMARY KEY,
  ListNo INTEGER,
  RptTimeName VARCHAR(40),
  TimeB VARCHAR(10),
  TimeE VARCHAR(10),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);

-- table orders (open while OPDate is NULL)
CREATE TABLE ORDERH (
  RNo SERIAL PRIMARY KEY,
  OPDate TIMESTAMP NULL,
  OrderPID VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  AreaNo INTEGER DEFAULT 0,
  TblNo INTEGER DEFAULT 0,
  TblName VARCHAR(20),
  TblSeq INTEGER DEFAULT 0,
  OrderAmt NUMERIC(12,2) DEFAULT 0,
  CheckNo VARCHAR(20) DEFAULT '',
  BillTime VARCHAR(20) DEFAULT '',
  CustTotal INTEGER DEFAULT 0,
  CustCount01 INTEGER DEFAULT 0,
  CustCount02 INTEGER DEFAULT 0,
  CustCount03 INTEGER DEFAULT 0,
  CustCount04 INTEGER DEFAULT 0,
  ServID VARCHAR(20),
  UserID VARCHAR(20),
  Remark VARCHAR(255),
  POSID VARCHAR(20),
  StoreID VARCHAR(20),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX ORDERH_Table ON ORDERH (TblName, OrderDate);
CREATE INDEX ORDERH_OrderPID ON ORDERH (OrderPID, OrderDate);

CREATE TABLE ORDERI (
  RNo SERIAL PRIMARY KEY,
  OPDate TIMESTAMP NULL,
  OrderPID VARCHAR(30) NOT NULL,
  OrderDate TIMESTAMP,
  OrderTime VARCHAR(10),
  TblName VARCHAR(20),
  TblSeq INTEGER DEFAULT 0,
  TypeNo INTEGER DEFAULT 0,
  ListNo INTEGER DEFAULT 0,
  ItemName VARCHAR(60),
  ItemType VARCHAR(10),
  Price NUMERIC(12,2) DEFAULT 0,
  Qty NUMERIC(12,3) DEFAULT 0,
  Amt NUMERIC(12,2) DEFAULT 0,
  PriceType VARCHAR(10),
  PriceCap VARCHAR(20),
  KPort VARCHAR(10),
  POSID VARCHAR(20),
  DelMark VARCHAR(10) DEFAULT '',
  KPMark VARCHAR(20) DEFAULT '',
  Remark VARCHAR(255),
  ItemCode VARCHAR(20),
  OrderUserID VARCHAR(20),
  RefCheckNo VARCHAR(20) DEFAULT '',
  RefKPType VARCHAR(10),
  ServType VARCHAR(10) DEFAULT '',
  KSMark VARCHAR(20) DEFAULT '',
  StoreID VARCHAR(20),
  UpdDate TIMESTAMP,
  FileDate TIMESTAMP
);
CREATE INDEX ORDERI_OrderPID ON ORDERI (OrderPID, OrderTime, KPort);
CREATE INDEX ORDERI_Table ON ORDERI (TblName);
CREATE INDEX ORDERI_RefCheckNo ON ORDERI (RefCheckNo);

-- what stored postings still have to print (removed once their print jobs are spooled)
CREATE TABLE PRINTOUTBOX (
  RNo SERIAL PRIMARY KEY,
  Kind VARCHAR(1) NOT NULL,
  OrderPID VARCHAR(30),
  OrderTime VARCHAR(10),
  TblName VARCHAR(20),
  TblSeq INTEGER,
  TblType VARCHAR(20),
  AreaNo INTEGER,
  TblNo INTEGER,
  NewOrder INTEGER,
  BusinessDate VARCHAR(10),
  Printer VARCHAR(60),
  Numbers VARCHAR(200)
);

-- bills (written by the POS stations)
CREATE TABLE OCHECK (
  RNo SERIAL PRIMARY KEY,
  OPDate TIMESTAMP NULL,
  CheckNo VARCHAR(20),
  OrderPID VARCHAR(30),
  TblName VARCHAR(20),
  BillTime VARCHAR(20),
  Tax NUMERIC(12,2) DEFAULT 0,
  CheckAmt NUMERIC(12,2) DEFAULT 0,
  CashAmt NUMERIC(12,2) DEFAULT 0,
  PayAmt1 NUMERIC(12,2) DEFAULT 0,
  PayAmt2 NUMERIC(12,2) DEFAULT 0,
  PayAmt3 NUMERIC(12,2) DEFAULT 0,
  PayAmt4 NUMERIC(12,2) DEFAULT 0,
  ShiftID VARCHAR(10),
  ShiftName VARCHAR(40),
  CustTotal INTEGER DEFAULT 0,
  POSID VARCHAR(20),
  UserID VARCHAR(20),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX OCHECK_CheckNo ON OCHECK (CheckNo);
CREATE INDEX OCHECK_OPDate ON OCHECK (OPDate);

-- advance orders
CREATE TABLE PO_H (
  RNo SERIAL PRIMARY KEY,
  SourceID VARCHAR(20),
  OrderType VARCHAR(10),
  OrderNo VARCHAR(40) NOT NULL,
  OrderDate TIMESTAMP,
  AreaCode VARCHAR(20),
  CustName VARCHAR(60),
  VIPNo VARCHAR(20),
  Addr VARCHAR(200),
  TEL1 VARCHAR(30),
  TEL2 VARCHAR(30),
  UBNo VARCHAR(20),
  INVCustName VARCHAR(60),
  INVType VARCHAR(10),
  PayType VARCHAR(10),
  ShipDate TIMESTAMP,
  ShipTime VARCHAR(20),
  ShipCustName VARCHAR(60),
  ShipAddr VARCHAR(200),
  ShipTerm VARCHAR(20),
  ShipTEL1 VARCHAR(30),
  ShipTEL2 VARCHAR(30),
  Discount VARCHAR(20),
  MiscAmt NUMERIC(12,2) DEFAULT 0,
  Amt NUMERIC(12,2) DEFAULT 0,
  Remark VARCHAR(255),
  INVMark VARCHAR(10),
  ClearMark VARCHAR(10),
  Status VARCHAR(20),
  PayedAmt NUMERIC(12,2) DEFAULT 0,
  POSID VARCHAR(40),
  UserID VARCHAR(20),
  UpdUserID VARCHAR(20),
  StoreID VARCHAR(40),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX PO_H_OrderNo ON PO_H (OrderNo);
CREATE INDEX PO_H_ShipDate ON PO_H (ShipDate);

CREATE TABLE PO_I (
  RNo SERIAL PRIMARY KEY,
  SourceID VARCHAR(20),
  OrderType VARCHAR(10),
  OrderNo VARCHAR(40) NOT NULL,
  OrderDate TIMESTAMP,
  AreaCode VARCHAR(20),
  ShipDate TIMESTAMP,
  ShipTime VARCHAR(20),
  PayType VARCHAR(10),
  ListNo INTEGER DEFAULT 0,
  TypeNo INTEGER DEFAULT 0,
  TypeName VARCHAR(40),
  ItemName VARCHAR(60),
  Price NUMERIC(12,2) DEFAULT 0,
  PriceType VARCHAR(10),
  PriceCap VARCHAR(20),
  Qty NUMERIC(12,3) DEFAULT 0,
  Amt NUMERIC(12,2) DEFAULT 0,
  KPType VARCHAR(10),
  ItemType VARCHAR(10),
  ItemCode VARCHAR(20),
  DelMark VARCHAR(10),
  Remark VARCHAR(255),
  POSID VARCHAR(40),
  UserID VARCHAR(20),
  UpdUserID VARCHAR(20),
  StoreID VARCHAR(40),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX PO_I_OrderNo ON PO_I (OrderNo);

-- customers and members
CREATE TABLE Cust (
  RNo SERIAL PRIMARY KEY,
  CustNo VARCHAR(30) NOT NULL,
  CustName VARCHAR(60),
  BillAddr1 VARCHAR(200),
  BillAddr2 VARCHAR(200),
  TEL1 VARCHAR(30),
  TEL2 VARCHAR(30),
  Mobile VARCHAR(30),
  BNO VARCHAR(20),
  Remark1 VARCHAR(255),
  Remark VARCHAR(255),
  FileDate TIMESTAMP,
  UpdDate TIMESTAMP
);
CREATE INDEX Cust_CustNo ON Cust (CustNo);
CREATE INDEX Cust_CustName ON Cust (CustName);

CREATE TABLE itempromo (
  RNo SERIAL PRIMARY KEY,
  StoreID VARCHAR(20),
  PromoID VARCHAR(20),
  VIPNo VARCHAR(20),
  ItemName VARCHAR(60),
  ItemCode VARCHAR(20),
  Price NUMERIC(12,2) DEFAULT 0,
  pdateb TIMESTAMP,
  pdatee TIMESTAMP,
  Remark VARCHAR(255),
  FileDate TIMESTAMP
);
CREATE INDEX itempromo_Store ON itempromo (StoreID, pdatee);

CREATE TABLE vippointi (
  RNo SERIAL PRIMARY KEY,
  VIPNo VARCHAR(20),
  CheckNo VARCHAR(20),
  OPDate TIMESTAMP,
  Points NUMERIC(12,2) DEFAULT 0,
  Remark VARCHAR(255),
  OldVIPNo VARCHAR(15) NULL,
  FileDate TIMESTAMP
);

CREATE TABLE vcardlog (
  RNo SERIAL PRIMARY KEY,
  CardNo VARCHAR(30),
  CheckNo VARCHAR(20),
  Amt NUMERIC(12,2) DEFAULT 0,
  LogMsg VARCHAR(255),
  FileDate TIMESTAMP
);

-- message queues to headquarters and partner hosts
CREATE TABLE KYR_SendBuf (
  RNo SERIAL PRIMARY KEY,
  MsgType VARCHAR(12),
  SendMsg VARCHAR(200),
  SendTime TIMESTAMP NULL,
  filedate TIMESTAMP NULL
);

CREATE TABLE KYRSendBuf (
  RNo SERIAL PRIMARY KEY,
  ServType VARCHAR(20),
  MsgType VARCHAR(12),
  SendMsg VARCHAR(500),
  Remark VARCHAR(40),
  F1 VARCHAR(40),
  F2 VARCHAR(40),
  SendTime TIMESTAMP NULL,
  filedate TIMESTAMP NULL
);

-- Parameter and code keys are compared upper-cased on PostgreSQL.
CREATE INDEX xxPARAM_upper ON xxPARAM (upper(ParamID));
CREATE INDEX xxCODE_upper ON xxCODE (upper(CodeType), Code);

-- SQL Server functions used by the service's SQL.
CREATE OR REPLACE FUNCTION len(s text) RETURNS integer
  LANGUAGE sql IMMUTABLE AS $$ SELECT length(rtrim(s, ' ')) $$;

CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp
  LANGUAGE sql STABLE AS $$ SELECT localtimestamp(0) $$;

-- Next number of a (code, basis) pair: 1, 2, 3 ... each handed out once,
-- the xxNO row created on first use. Concurrent callers queue on the row lock;
-- two first callers racing on the insert are resolved by the primary key.
CREATE OR REPLACE FUNCTION getnonext(pnocode varchar, pnoby varchar,
                                     OUT pnonext integer, OUT pnonextstr varchar)
  LANGUAGE plpgsql AS $$
BEGIN
  LOOP
    UPDATE xxNO SET NoNext = NoNext + 1, UpdDate = localtimestamp(0)
      WHERE NoCode = pnocode AND NoBy = pnoby
      RETURNING NoNext - 1 INTO pnonext;
    EXIT WHEN FOUND;
    BEGIN
      INSERT INTO xxNO (NoCode, NoBy, NoNext, FileDate, UpdDate)
        VALUES (pnocode, pnoby, 2, localtimestamp(0), localtimestamp(0));
      pnonext := 1;
      EXIT;
    EXCEPTION WHEN unique_violation THEN
      -- another session created the row first: take the next number from it
    END;
  END LOOP;
  IF pnonext <= 999 THEN
    pnonextstr := pnoby || '-' || lpad(pnonext::text, 3, '0');
  ELSE
    pnonextstr := pnoby || pnonext::text;  -- 1000 and up have four digits or more
  END IF;
END
$$;
