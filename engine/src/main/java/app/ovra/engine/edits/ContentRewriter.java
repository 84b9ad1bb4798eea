package app.ovra.engine.edits;

import app.ovra.engine.content.ContentParses;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.pdfparser.PDFStreamParser;

/**
 * Token-faithful editing of a decoded content stream.
 *
 * <p>The stream is split into tokens that remember their byte span; an edit only inserts bytes
 * between tokens or replaces the span of whole tokens, so every untouched operator and operand
 * (numbers, strings, inline image data) is written back byte for byte. Re-serialising parsed
 * objects would change number forms and string escapes, and with them possibly the rendering.
 *
 * <p>Token boundaries follow PDFBox's {@link PDFStreamParser}: an array or dictionary is one
 * operand, an inline image (BI … ID data EI) is one operator token "BI". Token indices therefore
 * line up with the token list that PDFBox produces for the same bytes.
 */
public final class ContentRewriter {

    /** A lexical token with its byte span [start, end); {@code name} is the operator's name, null for operands. */
    public record Token(boolean operator, int start, int end, String name) {}

    /**
     * One operator with its operands: token indices [firstToken, operatorToken], byte span
     * [start, end) from the first operand to the end of the operator.
     */
    public record Instruction(int firstToken, int operatorToken, int start, int end, String operator) {}

    private final byte[] src;
    private final List<Token> tokens;
    /** offset -> bytes inserted there, in the order the inserts were made. */
    private final TreeMap<Integer, List<byte[]>> inserts = new TreeMap<>();
    /** offset -> bytes inserted there ahead of {@link #inserts}, in the order the inserts were made. */
    private final TreeMap<Integer, List<byte[]>> leading = new TreeMap<>();
    /** start -> (end, replacement). Replaced spans never overlap. */
    private final TreeMap<Integer, Map.Entry<Integer, byte[]>> replacements = new TreeMap<>();

    public ContentRewriter(byte[] content) {
        this.src = content.clone();
        this.tokens = tokenize(this.src);
    }

    private ContentRewriter(byte[] content, List<Token> tokens) {
        this.src = content.clone();
        this.tokens = tokens;
    }

    /**
     * A rewriter that only inserts, at offsets known from an earlier lexing of the same bytes: it does not lex
     * them again, so its {@link #tokens()} and {@link #instructions()} are empty.
     */
    public static ContentRewriter forInserts(byte[] content) {
        return new ContentRewriter(content, List.of());
    }

    public List<Token> tokens() {
        return tokens;
    }

    /** The instructions of the stream; trailing operands without an operator are not part of any. */
    public List<Instruction> instructions() {
        List<Instruction> out = new ArrayList<>();
        int first = 0;
        for (int i = 0; i < tokens.size(); i++) {
            Token t = tokens.get(i);
            if (t.operator()) {
                out.add(new Instruction(first, i, tokens.get(first).start(), t.end(), t.name()));
                first = i + 1;
            }
        }
        return out;
    }

    /** The original bytes, before any edit. */
    public byte[] source() {
        return src.clone();
    }

    /** The original bytes of a token. */
    public byte[] bytes(Token t) {
        return Arrays.copyOfRange(src, t.start(), t.end());
    }

    /** Parses one operand token into a COS object (for reading marked-content properties). */
    public COSBase operand(Token t) throws IOException {
        if (t.operator()) {
            throw new IllegalArgumentException("not an operand");
        }
        byte[] b = bytes(t);
        // A dummy operator makes the parser return the operand as a complete token.
        byte[] withOp = Arrays.copyOf(b, b.length + 3);
        withOp[b.length] = ' ';
        withOp[b.length + 1] = 'n';
        withOp[b.length + 2] = ' ';
        List<Object> parsed = new PDFStreamParser(withOp).parse();
        return parsed.isEmpty() || !(parsed.get(0) instanceof COSBase c) ? null : c;
    }

    /** Inserts text before the byte at {@code offset} (a token boundary), separated by white space. */
    public void insertAt(int offset, String text) {
        inserts.computeIfAbsent(offset, k -> new ArrayList<>())
                .add((" " + text + "\n").getBytes(StandardCharsets.ISO_8859_1));
    }

    /**
     * Inserts text before the byte at {@code offset}, ahead of what {@link #insertAt} put there: an operator that
     * ends what precedes the offset, where {@link #insertAt} begins what follows it.
     */
    public void insertAheadAt(int offset, String text) {
        leading.computeIfAbsent(offset, k -> new ArrayList<>())
                .add((" " + text + "\n").getBytes(StandardCharsets.ISO_8859_1));
    }

    /** Inserts an operator line before token {@code tokenIndex}. */
    public void insertBeforeToken(int tokenIndex, String text) {
        insertAt(tokens.get(tokenIndex).start(), text);
    }

    /** Inserts an operator line after token {@code tokenIndex}. */
    public void insertAfterToken(int tokenIndex, String text) {
        insertAt(tokens.get(tokenIndex).end(), text);
    }

    /** Replaces tokens [fromToken, toToken] (inclusive) by the given text. */
    public void replaceTokens(int fromToken, int toToken, String text) {
        int start = tokens.get(fromToken).start();
        int end = tokens.get(toToken).end();
        Map.Entry<Integer, Map.Entry<Integer, byte[]>> before = replacements.floorEntry(start);
        if (before != null && before.getValue().getKey() > start) {
            throw new IllegalStateException("overlapping content edits");
        }
        Map.Entry<Integer, Map.Entry<Integer, byte[]>> after = replacements.ceilingEntry(start);
        if (after != null && after.getKey() < end) {
            throw new IllegalStateException("overlapping content edits");
        }
        replacements.put(start, Map.entry(end, (" " + text + " ").getBytes(StandardCharsets.ISO_8859_1)));
    }

    public boolean changed() {
        return !inserts.isEmpty() || !leading.isEmpty() || !replacements.isEmpty();
    }

    /** The edited stream: original bytes everywhere except at the edits. */
    public byte[] apply() {
        ByteArrayOutputStream out = new ByteArrayOutputStream(src.length + 64);
        int pos = 0;
        // Merge insert points and replacements in offset order; an insert at the start of a
        // replaced span comes before the replacement.
        TreeMap<Integer, Boolean> points = new TreeMap<>();
        inserts.keySet().forEach(k -> points.put(k, true));
        leading.keySet().forEach(k -> points.put(k, true));
        replacements.keySet().forEach(k -> points.putIfAbsent(k, true));
        for (int at : points.keySet()) {
            if (at < pos) {
                continue; // inside a replaced span
            }
            out.write(src, pos, at - pos);
            pos = at;
            List<byte[]> ahead = leading.get(at);
            if (ahead != null) {
                ahead.forEach(out::writeBytes);
            }
            List<byte[]> ins = inserts.get(at);
            if (ins != null) {
                ins.forEach(out::writeBytes);
            }
            Map.Entry<Integer, byte[]> rep = replacements.get(at);
            if (rep != null) {
                out.writeBytes(rep.getValue());
                pos = rep.getKey();
            }
        }
        out.write(src, pos, src.length - pos);
        return out.toByteArray();
    }

    // ---------------------------------------------------------------- lexer

    static boolean isWhite(int c) {
        return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    }

    static boolean isDelimiter(int c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']'
                || c == '{' || c == '}' || c == '/' || c == '%';
    }

    static List<Token> tokenize(byte[] b) {
        ContentParses.lexed();
        List<Token> out = new ArrayList<>();
        int n = b.length;
        int p = skipWhite(b, 0);
        while (p < n) {
            int c = b[p] & 0xff;
            int end;
            switch (c) {
                case '(', '<', '[', '/' -> {
                    end = skipObject(b, p);
                    out.add(new Token(false, p, end, null));
                }
                case ']' -> {
                    // A stray ']' is read as a null operand.
                    end = p + 1;
                    out.add(new Token(false, p, end, null));
                }
                case 'n', 't', 'f', 'B' -> {
                    end = nameEnd(b, p);
                    String word = new String(b, p, end - p, StandardCharsets.ISO_8859_1);
                    if (word.equals("null") || word.equals("true") || word.equals("false")) {
                        out.add(new Token(false, p, end, null));
                    } else if (word.equals("BI")) {
                        end = inlineImageEnd(b, end);
                        out.add(new Token(true, p, end, "BI"));
                    } else {
                        out.add(new Token(true, p, end, word));
                    }
                }
                default -> {
                    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
                        end = numberEnd(b, p);
                        out.add(new Token(false, p, end, null));
                    } else {
                        end = operatorEnd(b, p);
                        out.add(new Token(true, p, end, new String(b, p, end - p, StandardCharsets.ISO_8859_1)));
                    }
                }
            }
            p = skipWhite(b, end);
        }
        return out;
    }

    /** A number as PDFBox reads it: a leading sign (a doubled '-' allowed), digits, one '.'; '-' inside is skipped. */
    private static int numberEnd(byte[] b, int p) {
        int n = b.length;
        int c = b[p] & 0xff;
        int q = p + 1;
        if (c == '-' && q < n && b[q] == '-') {
            q++;
        }
        boolean dotNotRead = c != '.';
        while (q < n) {
            int d = b[q] & 0xff;
            if ((d >= '0' && d <= '9') || d == '-' || (dotNotRead && d == '.')) {
                if (d == '.') {
                    dotNotRead = false;
                }
                q++;
            } else {
                break;
            }
        }
        return q;
    }

    /** A keyword read up to white space or a name-ending delimiter. */
    private static int nameEnd(byte[] b, int p) {
        int q = p;
        while (q < b.length && !isEndOfName(b[q] & 0xff)) {
            q++;
        }
        return Math.max(q, p + 1);
    }

    private static boolean isEndOfName(int c) {
        return c == 32 || c == 13 || c == 10 || c == 9 || c == '>' || c == '<' || c == '[' || c == '/' || c == ']'
                || c == ')' || c == '(' || c == 0 || c == 12 || c == '%';
    }

    /** An operator: up to white space, '[', '<', '(', '/', '%' or a digit ("d0" and "d1" excepted). */
    private static int operatorEnd(byte[] b, int p) {
        int n = b.length;
        int q = p;
        while (q < n) {
            int c = b[q] & 0xff;
            if (isWhite(c) || c == '[' || c == '<' || c == '(' || c == '/' || c == '%' || (c >= '0' && c <= '9')) {
                break;
            }
            q++;
            if (c == 'd' && q < n && (b[q] == '0' || b[q] == '1')) {
                q++;
            }
        }
        return Math.max(q, p + 1);
    }

    private static int skipWhite(byte[] b, int p) {
        int n = b.length;
        while (p < n) {
            int c = b[p] & 0xff;
            if (isWhite(c)) {
                p++;
            } else if (c == '%') {
                while (p < n && b[p] != '\n' && b[p] != '\r') {
                    p++;
                }
            } else {
                break;
            }
        }
        return p;
    }

    private static int regularEnd(byte[] b, int p) {
        int n = b.length;
        int q = p;
        while (q < n && !isWhite(b[q] & 0xff) && !isDelimiter(b[q] & 0xff)) {
            q++;
        }
        return Math.max(q, p + 1);
    }

    /** End offset of the object starting at p (string, name, array, dictionary, number, keyword). */
    private static int skipObject(byte[] b, int p) {
        int n = b.length;
        int c = b[p] & 0xff;
        switch (c) {
            case '(' -> {
                int depth = 0;
                int q = p;
                while (q < n) {
                    int d = b[q] & 0xff;
                    if (d == '\\') {
                        q += 2;
                        continue;
                    }
                    if (d == '(') {
                        depth++;
                    } else if (d == ')') {
                        depth--;
                        if (depth == 0) {
                            return q + 1;
                        }
                    }
                    q++;
                }
                return n;
            }
            case '<' -> {
                if (p + 1 < n && b[p + 1] == '<') {
                    int q = skipWhite(b, p + 2);
                    while (q < n) {
                        if (b[q] == '>' && q + 1 < n && b[q + 1] == '>') {
                            return q + 2;
                        }
                        if (b[q] == '>' ) {
                            q = skipWhite(b, q + 1); // malformed; keep going
                            continue;
                        }
                        q = skipWhite(b, skipObject(b, q));
                    }
                    return n;
                }
                int q = p + 1;
                while (q < n && b[q] != '>') {
                    q++;
                }
                return Math.min(n, q + 1);
            }
            case '[' -> {
                int q = skipWhite(b, p + 1);
                while (q < n && b[q] != ']') {
                    q = skipWhite(b, skipObject(b, q));
                }
                return Math.min(n, q + 1);
            }
            case '/' -> {
                int q = p + 1;
                while (q < n && !isWhite(b[q] & 0xff) && !isDelimiter(b[q] & 0xff)) {
                    q++;
                }
                return q;
            }
            case ')', ']', '{', '}' -> {
                return p + 1;
            }
            default -> {
                return regularEnd(b, p);
            }
        }
    }

    /**
     * End offset of an inline image whose "BI" ends at p, found as PDFBox finds it: the dictionary
     * up to "ID", one line break or white-space byte, then the data up to the first "EI" that is
     * followed by a space or line break and by what looks like content-stream text.
     */
    private static int inlineImageEnd(byte[] b, int p) {
        int n = b.length;
        int q = skipWhite(b, p);
        while (q < n) {
            int c = b[q] & 0xff;
            if (c == 'I' && q + 1 < n && b[q + 1] == 'D') {
                q += 2;
                break;
            }
            int e = c == '(' || c == '<' || c == '[' || c == '/' ? skipObject(b, q) : regularEnd(b, q);
            q = skipWhite(b, e);
        }
        if (q >= n) {
            return n;
        }
        if (b[q] == 13) {
            q += q + 1 < n && b[q + 1] == 10 ? 2 : 1;
        } else if (isWhite(b[q] & 0xff)) {
            q++;
        }
        for (int i = q; i + 1 < n; i++) {
            if (b[i] == 'E' && b[i + 1] == 'I' && i + 2 < n && isSpaceOrReturn(b[i + 2] & 0xff)
                    && noFollowingBinaryData(b, i + 2)) {
                return i + 2;
            }
        }
        return n;
    }

    private static boolean isSpaceOrReturn(int c) {
        return c == 10 || c == 13 || c == 32;
    }

    private static final java.util.regex.Pattern NUMBER = java.util.regex.Pattern.compile("^\\d*(\\.\\d*)?$");

    /** Whether the ten bytes after a candidate EI are text that starts with a short operator or a number. */
    private static boolean noFollowingBinaryData(byte[] b, int p) {
        int len = Math.min(10, b.length - p);
        int startOp = -1;
        int endOp = -1;
        for (int i = 0; i < len; i++) {
            int c = b[p + i];
            if (c != 0 && c < 0x09 || c > 0x0a && c < 0x20 && c != 0x0d) {
                return false; // a control character or a byte above 0x7f: still image data
            }
            boolean blank = c == 0 || c == 9 || c == 0x20 || c == 0x0a || c == 0x0d;
            if (startOp == -1 && !blank) {
                startOp = i;
            } else if (startOp != -1 && endOp == -1 && blank) {
                endOp = i;
            }
        }
        if (endOp != -1 && startOp != -1) {
            String s = new String(b, p + startOp, endOp - startOp, StandardCharsets.US_ASCII);
            if (!s.equals("Q") && !s.equals("EMC") && !s.equals("S") && !NUMBER.matcher(s).find()) {
                return false;
            }
        }
        if (startOp != -1 && len == 10) {
            if (endOp == -1) {
                endOp = 10;
            }
            String s = new String(b, p + startOp, endOp - startOp, StandardCharsets.US_ASCII);
            if (endOp - startOp > 3 && !NUMBER.matcher(s).find()) {
                return false;
            }
        }
        return true;
    }

}
