package app.ovra.engine.content;

import java.io.IOException;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.contentstream.PDFStreamEngine;
import org.apache.pdfbox.contentstream.operator.MissingOperandException;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.contentstream.operator.OperatorName;
import org.apache.pdfbox.contentstream.operator.OperatorProcessor;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.MissingResourceException;
import org.apache.pdfbox.pdmodel.PDResources;

/**
 * The colour operators of a content pass, which asks what is painted and where, never in which colour. PDFBox's own
 * operators resolve every colour space they name, and an ICC-based one loads its profile, which the JDK does one
 * thread at a time: a folder scan's analyses queued on it. These keep the damage PDFBox's operators report (a
 * colour space missing from the resources, a colour short of operands) and resolve nothing.
 */
final class ColourOperators {
    private ColourOperators() {}

    /**
     * The fewest operands of each colour operator: a device colour's components, and one at least for a colour in
     * the current space, whose count the pass does not know.
     */
    private static final Map<String, Integer> FEWEST_OPERANDS = Map.of(
            OperatorName.STROKING_COLOR_GRAY, 1, OperatorName.NON_STROKING_GRAY, 1,
            OperatorName.STROKING_COLOR_RGB, 3, OperatorName.NON_STROKING_RGB, 3,
            OperatorName.STROKING_COLOR_CMYK, 4, OperatorName.NON_STROKING_CMYK, 4,
            OperatorName.STROKING_COLOR, 1, OperatorName.STROKING_COLOR_N, 1,
            OperatorName.NON_STROKING_COLOR, 1, OperatorName.NON_STROKING_COLOR_N, 1);

    /** The colour space operators: the name must be a device space, the pattern space or one of the resources. */
    private static final List<String> COLOUR_SPACES =
            List.of(OperatorName.STROKING_COLORSPACE, OperatorName.NON_STROKING_COLORSPACE);

    static void install(PDFStreamEngine engine) {
        FEWEST_OPERANDS.forEach((name, count) -> engine.addOperator(new Checked(engine, name, (op, operands) -> {
            if (operands.size() < count) {
                throw new MissingOperandException(op, operands);
            }
        })));
        for (String name : COLOUR_SPACES) {
            engine.addOperator(new Checked(engine, name, (op, operands) -> {
                if (!operands.isEmpty() && operands.get(0) instanceof COSName space) {
                    requireColourSpace(engine.getResources(), space);
                }
            }));
        }
    }

    private static void requireColourSpace(PDResources resources, COSName space) throws IOException {
        if (space == COSName.DEVICEGRAY || space == COSName.DEVICERGB || space == COSName.DEVICECMYK
                || space == COSName.PATTERN) {
            return;
        }
        if (resources == null || !resources.hasColorSpace(space)) {
            throw new MissingResourceException("Missing color space: " + space.getName());
        }
    }

    private interface Check {
        void run(Operator operator, List<COSBase> operands) throws IOException;
    }

    private static final class Checked extends OperatorProcessor {
        private final String name;
        private final Check check;

        Checked(PDFStreamEngine engine, String name, Check check) {
            super(engine);
            this.name = name;
            this.check = check;
        }

        @Override
        public void process(Operator operator, List<COSBase> operands) throws IOException {
            // PDFBox skips colour in a glyph that takes its colour from the text, and in uncoloured patterns.
            if (getContext().isShouldProcessColorOperators()) {
                check.run(operator, operands);
            }
        }

        @Override
        public String getName() {
            return name;
        }
    }
}
