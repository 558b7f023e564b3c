/* Money in and out.  MONETARY_CONVERSION says what one unit of a money kind
   (MON_C_ID) is worth: MON_C_COEFFICIENT credits and MON_VALUE money.  Odd
   kinds are playable (restricted) credit, meter 10; even kinds cashable
   credit, meter 11.  A money record keeps the units (MON_MONEY_VALUE) and
   the credits; the credits reach the balance when the record is confirmed.
   CONFIRMED: 0 pending, 1 confirmed (credited), 2 resolved as not credited
   (the note went back to the player), 3 unresolved (where the note went is
   not known: the operator checks the stacker); only pending records are
   confirmed or resolved. */

CREATE TABLE MONETARY_CONVERSION (
  MON_C_ID           INTEGER          NOT NULL PRIMARY KEY,
  MON_C_COEFFICIENT  DOUBLE PRECISION NOT NULL,
  MON_DESCRIPTION    VARCHAR(64),
  MON_VALUE          DOUBLE PRECISION DEFAULT 1 NOT NULL,
  MON_CURRENCY       VARCHAR(16)
);

CREATE GENERATOR GEN_MONETARY;
CREATE TABLE MONETARY (
  MON_ID              BIGINT           NOT NULL PRIMARY KEY,
  MON_OPERATION_TIME  TIMESTAMP        DEFAULT CURRENT_TIMESTAMP NOT NULL,
  MON_OPERATION_TYPE  VARCHAR(3)       NOT NULL,
  CLIENT_IP           VARCHAR(40)      NOT NULL,
  GAME_ID             BIGINT,
  MON_C_ID            INTEGER          NOT NULL,
  MON_MONEY_VALUE     DOUBLE PRECISION NOT NULL,
  MON_CREDIT_VALUE    INTEGER          NOT NULL,
  CONFIRMED           SMALLINT         DEFAULT 0 NOT NULL,
  CONFIRMED_TIME      TIMESTAMP,
  CONSTRAINT CK_MONETARY_TYPE CHECK (MON_OPERATION_TYPE IN ('IN', 'OUT'))
);
CREATE INDEX IX_MONETARY_CLIENT ON MONETARY (CLIENT_IP);

SET TERM ^ ;

/* Credits the confirmed money record to its station (internal). */
CREATE PROCEDURE MONEY_BOOK_IN (MON_ID BIGINT)
AS
DECLARE VARIABLE ADDR VARCHAR(40);
DECLARE VARIABLE GID BIGINT;
DECLARE VARIABLE KIND INTEGER;
DECLARE VARIABLE CRE INTEGER;
DECLARE VARIABLE FLAG SMALLINT;
DECLARE VARIABLE M INTEGER;
BEGIN
  SELECT M.CLIENT_IP, M.GAME_ID, M.MON_C_ID, M.MON_CREDIT_VALUE FROM MONETARY M
   WHERE M.MON_ID = :MON_ID INTO :ADDR, :GID, :KIND, :CRE;
  IF (MOD(KIND, 2) = 0) THEN
  BEGIN
    FLAG = 1; M = 11;
  END
  ELSE
  BEGIN
    FLAG = 0; M = 10;
  END
  IF (CRE > 0) THEN
  BEGIN
    EXECUTE PROCEDURE ADD_COUNTER(:ADDR, :M, :CRE);
    INSERT INTO CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE)
    VALUES (GEN_ID(GEN_CREDIT_TRANSFERS, 1), :GID, 'MONEY_IN', 'MONEY', :ADDR, :CRE, :FLAG);
  END
END^

/* Books money in: MONEY_VALUE units of the kind.  CONFIRM 0 books a pending
   record that C_MONEY_CONFIRM credits later; any other value credits at once.
   RESULT: 0 booked (RES_MONEY_ID the record, from 1 on), -1 bad arguments,
   -2 unknown money kind, -3 the money is worth no whole credit.
   RES_CREDIT_VALUE: the credits of the money (0 when refused). */
CREATE PROCEDURE C_MONEY_IN (ADDR VARCHAR(40), GAME_ID BIGINT, MON_C_ID INTEGER,
                             MONEY_VALUE DOUBLE PRECISION, CONFIRM INTEGER)
RETURNS (RESULT INTEGER, RES_MONEY_ID BIGINT, RES_CREDIT_VALUE INTEGER)
AS
DECLARE VARIABLE COEF DOUBLE PRECISION;
DECLARE VARIABLE CRE DOUBLE PRECISION;
DECLARE VARIABLE DUMMY INTEGER;
BEGIN
  RES_MONEY_ID = 0;
  RES_CREDIT_VALUE = 0;
  IF (ADDR IS NULL OR ADDR = '' OR MON_C_ID IS NULL OR MONEY_VALUE IS NULL OR MONEY_VALUE <= 0) THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'RT_STATION', ADDR);
  COEF = NULL;
  SELECT C.MON_C_COEFFICIENT FROM MONETARY_CONVERSION C WHERE C.MON_C_ID = :MON_C_ID INTO :COEF;
  IF (COEF IS NULL OR COEF <= 0) THEN
  BEGIN
    RESULT = -2; SUSPEND; EXIT;
  END
  /* Whole credits; the small allowance keeps 0.29 * 100 from becoming 28. */
  CRE = FLOOR(MONEY_VALUE * COEF + 1e-6);
  IF (CRE < 1 OR CRE > 2147483647) THEN
  BEGIN
    RESULT = -3; SUSPEND; EXIT;
  END
  RES_CREDIT_VALUE = CRE;
  RES_MONEY_ID = GEN_ID(GEN_MONETARY, 1);
  INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID,
                        MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED, CONFIRMED_TIME)
  VALUES (:RES_MONEY_ID, 'IN', :ADDR, :GAME_ID, :MON_C_ID, :MONEY_VALUE, :RES_CREDIT_VALUE,
          IIF(COALESCE(:CONFIRM, 0) <> 0, 1, 0),
          IIF(COALESCE(:CONFIRM, 0) <> 0, CURRENT_TIMESTAMP, NULL));
  IF (COALESCE(CONFIRM, 0) <> 0) THEN
    EXECUTE PROCEDURE MONEY_BOOK_IN(:RES_MONEY_ID);
  RESULT = 0;
  SUSPEND;
END^

/* Confirms a pending money-in record and credits it.  Confirming a record a
   second time credits nothing more and answers 0 again, so a repeated
   confirmation cannot book the money twice.
   RESULT: 0 confirmed, -1 no such money-in record. */
CREATE PROCEDURE C_MONEY_CONFIRM (MON_ID BIGINT)
RETURNS (RESULT INTEGER, RES_CREDIT_VALUE INTEGER)
AS
DECLARE VARIABLE C SMALLINT;
BEGIN
  RES_CREDIT_VALUE = 0;
  C = NULL;
  SELECT M.CONFIRMED, M.MON_CREDIT_VALUE FROM MONETARY M
   WHERE M.MON_ID = :MON_ID AND M.MON_OPERATION_TYPE = 'IN'
    WITH LOCK
    INTO :C, :RES_CREDIT_VALUE;
  IF (C IS NULL) THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  IF (C = 0) THEN
  BEGIN
    UPDATE MONETARY M SET M.CONFIRMED = 1, M.CONFIRMED_TIME = CURRENT_TIMESTAMP
     WHERE M.MON_ID = :MON_ID;
    EXECUTE PROCEDURE MONEY_BOOK_IN(:MON_ID);
  END
  RESULT = 0;
  SUSPEND;
END^

/* Pays CREDITS out of the station's balance as money of the kind: the odd
   kinds take them from the playable part (meter 10), the even kinds from the
   cashable part (meter 11).  RES_MONEY_VALUE is the money paid; 0 when
   refused (bad arguments, unknown kind, not enough credit) and nothing booked. */
CREATE PROCEDURE C_MONEY_OUT (ADDR VARCHAR(40), GAME_ID BIGINT, MON_C_ID INTEGER, CREDITS INTEGER)
RETURNS (RES_MONEY_VALUE DOUBLE PRECISION, RESULT INTEGER)
AS
DECLARE VARIABLE COEF DOUBLE PRECISION;
DECLARE VARIABLE UNITVAL DOUBLE PRECISION;
DECLARE VARIABLE M INTEGER;
DECLARE VARIABLE HAVE BIGINT;
DECLARE VARIABLE UNITS DOUBLE PRECISION;
DECLARE VARIABLE DUMMY INTEGER;
BEGIN
  RES_MONEY_VALUE = 0;
  IF (ADDR IS NULL OR ADDR = '' OR MON_C_ID IS NULL OR CREDITS IS NULL OR CREDITS <= 0) THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'RT_STATION', ADDR);
  COEF = NULL;
  SELECT C.MON_C_COEFFICIENT, C.MON_VALUE FROM MONETARY_CONVERSION C
   WHERE C.MON_C_ID = :MON_C_ID INTO :COEF, :UNITVAL;
  IF (COEF IS NULL OR COEF <= 0) THEN
  BEGIN
    RESULT = -2; SUSPEND; EXIT;
  END
  IF (MOD(MON_C_ID, 2) = 0) THEN M = 11; ELSE M = 10;
  EXECUTE PROCEDURE ADD_COUNTER(:ADDR, :M, 0);
  HAVE = 0;
  SELECT COUNTER_VALUE FROM DIGITAL_COUNTERS
   WHERE CLIENT_IP = :ADDR AND COUNTER_INDEX = :M INTO :HAVE;
  IF (HAVE < CREDITS) THEN
  BEGIN
    RESULT = -3; SUSPEND; EXIT;
  END
  UNITS = CREDITS / COEF;
  EXECUTE PROCEDURE ADD_COUNTER(:ADDR, :M, -CREDITS);
  INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID,
                        MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED, CONFIRMED_TIME)
  VALUES (GEN_ID(GEN_MONETARY, 1), 'OUT', :ADDR, :GAME_ID, :MON_C_ID, :UNITS, :CREDITS, 1,
          CURRENT_TIMESTAMP);
  INSERT INTO CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE)
  VALUES (GEN_ID(GEN_CREDIT_TRANSFERS, 1), :GAME_ID, 'MONEY_OUT', :ADDR, 'MONEY', :CREDITS,
          IIF(:M = 11, 1, 0));
  RES_MONEY_VALUE = UNITS * UNITVAL;
  RESULT = 0;
  SUSPEND;
END^

/* Sets the station's parameter row NAME to number NUM and text STR without a
   change-log entry; the row's caption, description and mode stay, a new row
   gets mode 14 (internal: the money procedures that keep a row with the
   money call it inside their own transaction). */
CREATE PROCEDURE STATION_ROW_KEEP (ADDR VARCHAR(40), NAME VARCHAR(40), NUM BIGINT, STR VARCHAR(1024))
AS
BEGIN
  UPDATE CONFIGURATION SET NUM_VALUE = :NUM, STR_VALUE = :STR, AUTHOR = 'NOCHANGELOG',
                           CHANGED_AT = CURRENT_TIMESTAMP
   WHERE CLIENT_IP = :ADDR AND ATTR_NAME = :NAME;
  IF (ROW_COUNT = 0) THEN
    INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR)
    VALUES (:ADDR, :NAME, :NUM, :STR, 14, 'NOCHANGELOG');
END^

/* Pays out as C_MONEY_OUT and, only when the money was paid, writes the
   station's parameter row NAME (number NUM, text STR) in the same
   transaction: the record of what is still owed (a hand-pay waiting for the
   attendant) changes with the money that leaves, so a stop keeps either both
   or neither.  The row is written without a change-log entry; its caption,
   description and mode stay (a new row gets mode 14).
   RES_MONEY_VALUE and RESULT as C_MONEY_OUT; -1 also for a missing name.
   Refused: nothing booked and the row unchanged. */
CREATE PROCEDURE C_MONEY_OUT_KEEP (ADDR VARCHAR(40), GAME_ID BIGINT, MON_C_ID INTEGER, CREDITS INTEGER,
                                   NAME VARCHAR(40), NUM BIGINT, STR VARCHAR(1024))
RETURNS (RES_MONEY_VALUE DOUBLE PRECISION, RESULT INTEGER)
AS
BEGIN
  RES_MONEY_VALUE = 0;
  IF (NAME IS NULL OR NAME = '') THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  SELECT RES_MONEY_VALUE, RESULT FROM C_MONEY_OUT(:ADDR, :GAME_ID, :MON_C_ID, :CREDITS)
    INTO :RES_MONEY_VALUE, :RESULT;
  IF (RESULT = 0) THEN
    EXECUTE PROCEDURE STATION_ROW_KEEP(:ADDR, :NAME, :NUM, :STR);
  SUSPEND;
END^

/* Books money in as C_MONEY_IN and, only when it was booked, writes the
   station's parameter row NAME (number NUM, text STR) in the same
   transaction, as C_MONEY_OUT_KEEP does for money out: credit given back
   for something that had left (a cash-out whose ticket could not be issued)
   names that thing in the row, so a stop keeps either both or neither.
   RESULT, RES_MONEY_ID and RES_CREDIT_VALUE as C_MONEY_IN; -1 also for a
   missing name.  Refused: nothing booked and the row unchanged. */
CREATE PROCEDURE C_MONEY_IN_KEEP (ADDR VARCHAR(40), GAME_ID BIGINT, MON_C_ID INTEGER,
                                  MONEY_VALUE DOUBLE PRECISION, CONFIRM INTEGER,
                                  NAME VARCHAR(40), NUM BIGINT, STR VARCHAR(1024))
RETURNS (RESULT INTEGER, RES_MONEY_ID BIGINT, RES_CREDIT_VALUE INTEGER)
AS
BEGIN
  RES_MONEY_ID = 0;
  RES_CREDIT_VALUE = 0;
  IF (NAME IS NULL OR NAME = '') THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  SELECT RESULT, RES_MONEY_ID, RES_CREDIT_VALUE FROM C_MONEY_IN(:ADDR, :GAME_ID, :MON_C_ID, :MONEY_VALUE, :CONFIRM)
    INTO :RESULT, :RES_MONEY_ID, :RES_CREDIT_VALUE;
  IF (RESULT = 0) THEN
    EXECUTE PROCEDURE STATION_ROW_KEEP(:ADDR, :NAME, :NUM, :STR);
  SUSPEND;
END^

/* The pending money-in records of a station (CONFIRMED 0), oldest first:
   what a station finds at start-up that a stop left between the booking and
   the confirmation.  No rows for a NULL or empty address. */
CREATE PROCEDURE C_MONEY_PENDING (ADDR VARCHAR(40))
RETURNS (RES_MONEY_ID BIGINT, RES_MON_C_ID INTEGER, RES_CREDIT_VALUE INTEGER, RES_OPERATION_TIME TIMESTAMP)
AS
BEGIN
  IF (ADDR IS NULL OR ADDR = '') THEN EXIT;
  FOR SELECT M.MON_ID, M.MON_C_ID, M.MON_CREDIT_VALUE, M.MON_OPERATION_TIME FROM MONETARY M
       WHERE M.CLIENT_IP = :ADDR AND M.MON_OPERATION_TYPE = 'IN' AND M.CONFIRMED = 0
       ORDER BY M.MON_ID
      INTO :RES_MONEY_ID, :RES_MON_C_ID, :RES_CREDIT_VALUE, :RES_OPERATION_TIME
  DO SUSPEND;
END^

/* Resolves a pending money-in record: OUTCOME 1 confirms and credits it (as
   C_MONEY_CONFIRM), 2 marks it not credited (the money went back), 3 marks
   it unresolved for the operator.  Only a pending record is resolved, once.
   RESULT: 0 resolved, -1 no such pending money-in record, -2 bad outcome.
   RES_CREDIT_VALUE: the record's credits (credited only for outcome 1). */
CREATE PROCEDURE C_MONEY_RESOLVE (MON_ID BIGINT, OUTCOME INTEGER)
RETURNS (RESULT INTEGER, RES_CREDIT_VALUE INTEGER)
AS
DECLARE VARIABLE C SMALLINT;
BEGIN
  RES_CREDIT_VALUE = 0;
  IF (OUTCOME IS NULL OR OUTCOME < 1 OR OUTCOME > 3) THEN
  BEGIN
    RESULT = -2; SUSPEND; EXIT;
  END
  C = NULL;
  SELECT M.CONFIRMED, M.MON_CREDIT_VALUE FROM MONETARY M
   WHERE M.MON_ID = :MON_ID AND M.MON_OPERATION_TYPE = 'IN'
    WITH LOCK
    INTO :C, :RES_CREDIT_VALUE;
  IF (C IS NULL OR C <> 0) THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  IF (OUTCOME = 1) THEN
  BEGIN
    UPDATE MONETARY M SET M.CONFIRMED = 1, M.CONFIRMED_TIME = CURRENT_TIMESTAMP WHERE M.MON_ID = :MON_ID;
    EXECUTE PROCEDURE MONEY_BOOK_IN(:MON_ID);
  END
  ELSE
    UPDATE MONETARY M SET M.CONFIRMED = :OUTCOME, M.CONFIRMED_TIME = CURRENT_TIMESTAMP WHERE M.MON_ID = :MON_ID;
  RESULT = 0;
  SUSPEND;
END^

SET TERM ; ^
COMMIT;
