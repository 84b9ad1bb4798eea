package app.ovra.engine.edits;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdfparser.PDFStreamParser;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.api.Test;

class ContentRewriterTest {

    static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    /** An inline image whose binary data contains "EI" not followed by white space, high bytes and a NUL. */
    static byte[] inlineImage() {
        ByteArrayOutputStream o = new ByteArrayOutputStream();
        o.writeBytes(bytes("q 10 0 0 10 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID "));
        o.writeBytes(new byte[] {'E', 'I', (byte) 0xff, 0});
        o.writeBytes(bytes("\nEI Q\n0 g"));
        return o.toByteArray();
    }

    static List<byte[]> streams() {
        List<byte[]> out = new ArrayList<>();
        out.add(bytes("BT /F1 12 Tf +72 .5e0 Td (a \\) b (nested) c) Tj ET"));
        out.add(bytes("[(A) -120.00 (B)] TJ <48656C6C6F> Tj"));
        out.add(bytes("/Span <</MCID 3 /ActualText (x) /Nested <</A [1 2 <</B 3>>]>>>> BDC EMC"));
        out.add(bytes("% a comment ( with [ delimiters\n1 0 0 1 0 0 cm 0.5 g (') ' 1 2 (\") \""));
        out.add(bytes("q 1 0 0 rg 0 0 10 10 re f*Q"));
        out.add(bytes("/P /MC0 BDC true false null 1 2 3 sh EMC"));
        out.add(inlineImage());
        out.add(bytes(""));
        out.add(bytes("1 2 3"));
        return out;
    }

    @ParameterizedTest
    @MethodSource("streams")
    void untouchedStreamIsByteIdenticalAndTokensMatchPdfbox(byte[] content) throws IOException {
        ContentRewriter rw = new ContentRewriter(content);
        assertArrayEquals(content, rw.apply());
        List<Object> ref = new PDFStreamParser(content).parse();
        assertEquals(ref.size(), rw.tokens().size(), "token count");
        for (int i = 0; i < ref.size(); i++) {
            ContentRewriter.Token t = rw.tokens().get(i);
            if (ref.get(i) instanceof Operator op) {
                assertEquals(op.getName(), t.name(), "operator at token " + i);
            } else {
                assertEquals(false, t.operator(), "operand at token " + i);
            }
        }
    }

    @Test
    void inlineImageIsOneOperatorEndingAtTheRealEi() {
        byte[] c = inlineImage();
        ContentRewriter rw = new ContentRewriter(c);
        List<String> ops = rw.instructions().stream().map(ContentRewriter.Instruction::operator).toList();
        assertEquals(List.of("q", "cm", "BI", "Q", "g"), ops);
        ContentRewriter.Instruction bi = rw.instructions().get(2);
        assertEquals("EI", new String(c, bi.end() - 2, 2, StandardCharsets.ISO_8859_1));
        assertEquals('\n', c[bi.end() - 3]);
    }

    @Test
    void editsKeepEveryOtherByte() throws IOException {
        String src = "/P <</MCID 0>> BDC 0.50 g 1 1 m 2 2 l S EMC 003.0 w";
        ContentRewriter rw = new ContentRewriter(bytes(src));
        List<ContentRewriter.Instruction> ins = rw.instructions();
        assertEquals("BDC", ins.get(0).operator());
        rw.replaceTokens(ins.get(0).firstToken(), ins.get(0).operatorToken(), "/Artifact BMC");
        rw.insertAt(ins.get(6).start(), "/Artifact BMC");
        rw.insertAt(ins.get(6).end(), "EMC");
        String out = new String(rw.apply(), StandardCharsets.ISO_8859_1);
        assertEquals(" /Artifact BMC  0.50 g 1 1 m 2 2 l S EMC  /Artifact BMC\n003.0 w EMC\n", out);
        COSDictionary props = (COSDictionary) rw.operand(rw.tokens().get(1));
        assertEquals(0, props.getInt(COSName.MCID));
    }

    @Test
    void overlappingReplacementsAreRefused() {
        ContentRewriter rw = new ContentRewriter(bytes("1 0 0 1 5 5 cm 2 w"));
        rw.replaceTokens(0, 6, "q");
        assertThrows(IllegalStateException.class, () -> rw.replaceTokens(3, 7, "Q"));
    }
}
