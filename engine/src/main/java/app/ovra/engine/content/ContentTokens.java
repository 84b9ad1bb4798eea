package app.ovra.engine.content;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.pdfparser.PDFStreamParser;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * The token list of a page's content: all of its content streams in order, parsed by PDFBox's
 * {@link PDFStreamParser} exactly as {@link ContentPass} sees them. Token and operator indices
 * reported by the pass refer to this list.
 */
public final class ContentTokens {
    private ContentTokens() {}

    /** Every token of the page's content (operands are COS objects, operators {@link Operator}). */
    public static List<Object> parse(PDPage page) throws IOException {
        List<Object> out = new ArrayList<>();
        if (!page.hasContents()) {
            return out;
        }
        ContentParses.parsed();
        PDFStreamParser parser = new PDFStreamParser(page);
        Object token;
        while ((token = parser.parseNextToken()) != null) {
            out.add(token);
        }
        return out;
    }

    /** The token index of each operator, in operator order. */
    public static int[] operatorTokenIndices(List<Object> tokens) {
        int n = 0;
        for (Object t : tokens) {
            if (t instanceof Operator) {
                n++;
            }
        }
        int[] out = new int[n];
        int k = 0;
        for (int i = 0; i < tokens.size(); i++) {
            if (tokens.get(i) instanceof Operator) {
                out[k++] = i;
            }
        }
        return out;
    }
}
