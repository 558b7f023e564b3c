/* Credit: the balance of an account is its meters 10 (playable, restricted)
   and 11 (cashable).  Every move of credit is one row of CREDIT_TRANSFERS
   (50_counters.sql); a station's balance is kept in its own meter rows, the
   table's balance is the sum of its transfers (no row that all stations of a
   table would update at once at bets close), so credits are conserved.  Money
   in and out book rows with CLIENT_IP 'MONEY_IN' or 'MONEY_OUT' and the
   outside account 'MONEY' (which keeps no balance). */

SET TERM ^ ;

/* The balance of a station: playable (meter 10) and cashable (meter 11). */
CREATE PROCEDURE C_GET_CRE (ADDR VARCHAR(40), GAME_ID BIGINT)
RETURNS (RES_CRE_PLAY INTEGER, RES_CRE_CACHE INTEGER)
AS
BEGIN
  SELECT RES_COUNTER_VALUE FROM GET_DIGITAL_CNT(:ADDR, 10) INTO :RES_CRE_PLAY;
  SELECT RES_COUNTER_VALUE FROM GET_DIGITAL_CNT(:ADDR, 11) INTO :RES_CRE_CACHE;
  SUSPEND;
END^

/* Moves VAL credits from one account to the other: the cashable part
   (meter 11) with IS_CASHABLE 1, the playable part (meter 10) with 0.
   One side must be the table of the other.  A station pays only what it has;
   the table's account may go below 0 (it pays the wins).
   RESULT: 0 booked (a transfer of 0 books nothing), -1 bad arguments,
   -2 not enough credit on the station's side, -3 no table account involved. */
CREATE PROCEDURE C_CRE_TRANS (REQUESTER VARCHAR(40), GAME_ID BIGINT, FROM_IP VARCHAR(40),
                              TO_IP VARCHAR(40), VAL INTEGER, IS_CASHABLE INTEGER)
RETURNS (RESULT INTEGER)
AS
DECLARE VARIABLE M INTEGER;
DECLARE VARIABLE HAVE BIGINT;
DECLARE VARIABLE T_OF_FROM VARCHAR(40);
DECLARE VARIABLE T_OF_TO VARCHAR(40);
BEGIN
  IF (REQUESTER IS NULL OR REQUESTER = '' OR FROM_IP IS NULL OR FROM_IP = ''
      OR TO_IP IS NULL OR TO_IP = '' OR FROM_IP = TO_IP OR VAL IS NULL OR VAL < 0
      OR IS_CASHABLE IS NULL OR IS_CASHABLE NOT IN (0, 1)) THEN
  BEGIN
    RESULT = -1; SUSPEND; EXIT;
  END
  SELECT TABLE_IP FROM TABLE_IP_OF(:FROM_IP) INTO :T_OF_FROM;
  SELECT TABLE_IP FROM TABLE_IP_OF(:TO_IP) INTO :T_OF_TO;
  IF (T_OF_FROM <> TO_IP AND T_OF_TO <> FROM_IP) THEN
  BEGIN
    RESULT = -3; SUSPEND; EXIT;
  END
  IF (VAL = 0) THEN
  BEGIN
    RESULT = 0; SUSPEND; EXIT;
  END
  IF (IS_CASHABLE = 1) THEN M = 11; ELSE M = 10;
  IF (T_OF_FROM = TO_IP) THEN
  BEGIN
    /* The source is a station: lock its balance row and check it. */
    EXECUTE PROCEDURE ADD_COUNTER(:FROM_IP, :M, 0);
    HAVE = 0;
    SELECT COUNTER_VALUE FROM DIGITAL_COUNTERS
     WHERE CLIENT_IP = :FROM_IP AND COUNTER_INDEX = :M INTO :HAVE;
    IF (HAVE < VAL) THEN
    BEGIN
      RESULT = -2; SUSPEND; EXIT;
    END
    EXECUTE PROCEDURE ADD_COUNTER(:FROM_IP, :M, -VAL);
  END
  ELSE
    EXECUTE PROCEDURE ADD_COUNTER(:TO_IP, :M, :VAL);
  /* The table's side is this row itself (see GET_DIGITAL_CNT). */
  INSERT INTO CREDIT_TRANSFERS (CT_ID, GAME_ID, CLIENT_IP, FROM_IP, TO_IP, CREDIT_VALUE, IS_CACHABLE)
  VALUES (GEN_ID(GEN_CREDIT_TRANSFERS, 1), :GAME_ID, :REQUESTER, :FROM_IP, :TO_IP, :VAL, :IS_CASHABLE);
  RESULT = 0;
  SUSPEND;
END^

/* The credit that a station won in a game: what the table's account paid to
   it under that game id (jackpot wins not counted). */
CREATE PROCEDURE C_GET_WIN_CRE (CLIENT_IP VARCHAR(40), ROULETTE_IP VARCHAR(40), GAME_ID BIGINT)
RETURNS (RES_WIN_CRE INTEGER)
AS
BEGIN
  SELECT COALESCE(SUM(T.CREDIT_VALUE), 0) FROM CREDIT_TRANSFERS T
   WHERE T.GAME_ID = :GAME_ID AND T.FROM_IP = :ROULETTE_IP AND T.TO_IP = :CLIENT_IP
     AND T.CLIENT_IP <> 'JACKPOT'
    INTO :RES_WIN_CRE;
  SUSPEND;
END^

SET TERM ; ^
COMMIT;
