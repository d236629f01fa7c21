-- Demo data for a new store (SQLite and PostgreSQL): enough to take table
-- orders and print them on the kitchen (PK) and bar (PB) ports.

INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('StoreID', '門市代號', 'S001', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('CustApp', '客戶別', '', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('CalAmtMode', '金額計算方式', '1', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('KPbyArea', '依區域出單', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('PrintPackCopy', '打包單副本', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('HideTimeMark', '隱藏時間', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('KPFontSize', '出單字型大小', '14', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('KPPrintPrice', '出單印價格', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('PrintOrderNoAmt', '點單不印金額', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('ProdAPP', '中央廚房', 'N', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('SlipRemark', '單據備註', '謝謝光臨', '', getdate());
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark, FileDate) VALUES ('CalcWeekDayNS', '平日不分類', 'N', '', getdate());

INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen, FileDate) VALUES ('PayType', '付款別', 'Y', 2, getdate());
INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen, FileDate) VALUES ('SourceID', '訂單來源', 'Y', 4, getdate());
INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen, FileDate) VALUES ('OrderRemark', '點單備註', 'Y', 2, getdate());
INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen, FileDate) VALUES ('KPTYPE', '出單部門', 'Y', 4, getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('PayType', '1', '現金', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('PayType', '2', '信用卡', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('PayType', '3', '禮券', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('PayType', '4', '悠遊卡', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('SourceID', 'WEB', '網路訂餐', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('SourceID', 'TEL', '電話訂餐', '', getdate());
-- kitchen departments printed on kitchen slips (the menu items' KPtype)
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('KPTYPE', 'K1', '熱炒', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('KPTYPE', 'K2', '湯品', '', getdate());
INSERT INTO xxCODE (CodeType, Code, Dscp, Remark, FileDate) VALUES ('KPTYPE', 'B1', '飲料', '', getdate());

INSERT INTO TBLAREA (AreaNo, AreaName, Remark, FileDate) VALUES (1, '一樓', '', getdate());
INSERT INTO TBLAREA (AreaNo, AreaName, Remark, FileDate) VALUES (2, '二樓', '', getdate());
INSERT INTO TBLAREA (AreaNo, AreaName, Remark, FileDate) VALUES (90, '外帶', '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (1, 1, 'A1', '', 4, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (1, 2, 'A2', '', 4, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (1, 3, 'A3', '', 4, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (1, 4, 'A4', '', 6, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (1, 5, 'A5', '', 6, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (2, 1, 'B1', '', 8, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (2, 2, 'B2', '', 8, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (2, 3, 'B3', '', 10, 0, '', getdate());
INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, Remark, FileDate) VALUES (90, 0, '外帶', '', 0, 0, '', getdate());

INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem, Remark, FileDate) VALUES ('PK', 'K', '廚房', 'Y', 'Y', '', getdate());
INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem, Remark, FileDate) VALUES ('PB', 'B', '吧台', 'Y', 'N', '', getdate());

INSERT INTO MENUTYPE (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark, FileDate) VALUES (1, '熱炒', '小', '中', '大', 'Y', '', getdate());
INSERT INTO MENUTYPE (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark, FileDate) VALUES (2, '湯品', '小', '大', '', 'Y', '', getdate());
INSERT INTO MENUTYPE (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark, FileDate) VALUES (3, '飲料', '杯', '', '', 'N', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (1, 1, '宮保雞丁', 'P', 180, 260, 340, 'K1', '', 'A001', '', '', '', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (1, 2, '三杯雞', 'P', 220, 300, 380, 'K1', '', 'A002', '', '', '', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (1, 3, '炒高麗菜', 'P', 120, 160, 0, 'K1', '', 'A003', '', '', '', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (2, 1, '酸辣湯', 'P', 80, 150, 0, 'K2', '', 'B001', '', '', '', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (3, 1, '珍珠奶茶', 'P', 60, 0, 0, 'B1', '', 'C001', '', '', '', '', getdate());
INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate) VALUES (3, 2, '檸檬綠茶', 'P', 50, 0, 0, 'B1', '', 'C002', '', '', '', '', getdate());
INSERT INTO MENUNOTE (TypeNo, ListNo, ItemNote, Remark, FileDate) VALUES (1, 1, '不要辣', '', getdate());
INSERT INTO MENUNOTE (TypeNo, ListNo, ItemNote, Remark, FileDate) VALUES (1, 2, '少油', '', getdate());
INSERT INTO MENUNOTE (TypeNo, ListNo, ItemNote, Remark, FileDate) VALUES (3, 1, '去冰', '', getdate());

INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE, Remark, FileDate) VALUES ('1', '早班', '08:00', '16:00', '', getdate());
INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE, Remark, FileDate) VALUES ('2', '晚班', '16:00', '24:00', '', getdate());
