-- Menu database, PostgreSQL: the users that CHKUSR and GETUSR read.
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
